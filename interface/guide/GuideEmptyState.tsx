// Why the guide shows no rows: still loading, no favourites yet, or nothing matches the filters.
import type { ReactNode } from 'react';
import type { EmptyStateKind } from './grid-model';

export interface GuideEmptyStateProps {
  kind: EmptyStateKind;
  /** Turns the favourites filter off. */
  onShowAllChannels: () => void;
}

export function GuideEmptyState({ kind, onShowAllChannels }: GuideEmptyStateProps) {
  if (kind === 'loading') {
    return (
      <EmptyState
        icon="⏳"
        heading="Loading Guide Data..."
        text="Channels will appear once the program guide finishes loading."
      />
    );
  }
  if (kind === 'no-favorites') {
    return (
      <EmptyState
        icon="☆"
        heading="No Favorites Yet"
        text="Click the ★ star next to a channel to add it to your favorites."
      >
        <button type="button" className="guide-empty-action" onClick={onShowAllChannels}>
          Show All Channels
        </button>
      </EmptyState>
    );
  }
  return (
    <EmptyState
      icon="📺"
      heading="No Channels Found"
      text="Try selecting a different region or category."
    />
  );
}

function EmptyState({
  icon,
  heading,
  text,
  children,
}: {
  icon: string;
  heading: string;
  text: string;
  children?: ReactNode;
}) {
  return (
    <div className="guide-empty">
      <div className="guide-empty-icon" aria-hidden="true">
        {icon}
      </div>
      <h2 className="guide-empty-heading">{heading}</h2>
      <p className="guide-empty-text">{text}</p>
      {children}
    </div>
  );
}
