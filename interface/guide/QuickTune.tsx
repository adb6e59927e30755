// Quick Tune: a small finder over the whole catalogue. The user types part of a channel's name
// and picks one of at most ten results with the arrows and Enter; with nothing typed it offers
// the recently watched channels. The guide screen and the player each hold one and show it by
// their own flag; the host decides what choosing a channel does.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { displayName } from '../catalog/channel-names';
import { useGuideStore } from '../catalog/use-guide-store';
import { readRecentList } from '../catalog/user-lists';
import type { Channel } from '../sources/channel';
import { programsKey } from '../catalog/guide-shift';
import { ChannelMark } from './ChannelMark';
import { isAiring } from './detail-model';
import { quickTuneResults } from './quick-tune';
import { useMinuteClock } from './use-minute-clock';

export interface QuickTuneProps {
  visible: boolean;
  onChannelSelect: (channel: Channel) => void;
  onClose: () => void;
}

export function QuickTune({ visible, onChannelSelect, onClose }: QuickTuneProps) {
  // A fresh finder each time it is shown: the query is empty and the first result selected.
  return visible ? <QuickTunePanel onChannelSelect={onChannelSelect} onClose={onClose} /> : null;
}

function QuickTunePanel({ onChannelSelect, onClose }: Omit<QuickTuneProps, 'visible'>) {
  const allChannels = useGuideStore((state) => state.allChannels);
  const favorites = useGuideStore((state) => state.favorites);
  const programsByChannel = useGuideStore((state) => state.programsByChannel);
  const now = useMinuteClock();
  const [query, setQuery] = useState('');
  const [selectedIndex, setSelectedIndex] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLUListElement>(null);

  const results = useMemo(
    () =>
      quickTuneResults({
        allChannels,
        favorites,
        recentIds: readRecentList().map((entry) => entry.channelId),
        query,
      }),
    [allChannels, favorites, query],
  );
  // Fewer results than before: the selection moves up to the last one.
  const selected = Math.min(selectedIndex, Math.max(0, results.length - 1));

  useEffect(() => {
    const timer = setTimeout(() => input.current?.focus(), 0);
    return () => {
      clearTimeout(timer);
    };
  }, []);

  useEffect(() => {
    const item = list.current?.children[selected];
    // Not every environment lays out (or scrolls) elements.
    if (item instanceof HTMLElement && typeof item.scrollIntoView === 'function') {
      item.scrollIntoView({ block: 'nearest' });
    }
  }, [selected]);

  const onKeyDown = (event: KeyboardEvent) => {
    switch (event.key) {
      case 'ArrowDown':
        setSelectedIndex(Math.min(selected + 1, Math.max(0, results.length - 1)));
        break;
      case 'ArrowUp':
        setSelectedIndex(Math.max(selected - 1, 0));
        break;
      case 'Enter': {
        const channel = results[selected];
        if (channel !== undefined) onChannelSelect(channel);
        break;
      }
      case 'Escape':
        onClose();
        break;
      default:
        return;
    }
    // Neither the guide's nor the player's keys react to these.
    event.preventDefault();
    event.stopPropagation();
  };

  const trimmedEmpty = query.trim() === '';
  return (
    <div className="quick-tune-layer" onClick={onClose}>
      <div
        className="quick-tune-panel"
        role="dialog"
        aria-label="Quick Tune"
        onClick={(event) => {
          event.stopPropagation();
        }}
        onKeyDown={onKeyDown}
      >
        <input
          ref={input}
          className="quick-tune-input"
          type="text"
          role="combobox"
          aria-expanded={results.length > 0}
          aria-controls="quick-tune-results"
          aria-label="Quick Tune"
          placeholder="Quick Tune — type a channel name..."
          autoComplete="off"
          spellCheck={false}
          value={query}
          onChange={(event) => {
            setQuery(event.target.value);
          }}
        />
        {results.length === 0 ? (
          <div className="quick-tune-empty">
            {trimmedEmpty ? 'No recently watched channels' : 'No channels found'}
          </div>
        ) : (
          <>
            {trimmedEmpty && <div className="quick-tune-label">Recently Watched</div>}
            <ul className="quick-tune-results" id="quick-tune-results" role="listbox" ref={list}>
              {results.map((channel, index) => {
                const airing = programsByChannel
                  .get(programsKey(channel))
                  ?.find((program) => isAiring(program, now));
                return (
                  <li
                    key={channel.id}
                    role="option"
                    aria-selected={index === selected}
                    className={
                      index === selected ? 'quick-tune-result is-selected' : 'quick-tune-result'
                    }
                    onMouseMove={() => {
                      if (index !== selected) setSelectedIndex(index);
                    }}
                    onClick={() => {
                      onChannelSelect(channel);
                    }}
                  >
                    <ChannelMark channel={channel} />
                    <div className="quick-tune-text">
                      <div className="quick-tune-name">
                        {favorites.has(channel.id) && <span className="quick-tune-star">★ </span>}
                        {displayName(channel.name)}
                      </div>
                      {airing !== undefined && <div className="quick-tune-now">{airing.title}</div>}
                    </div>
                  </li>
                );
              })}
            </ul>
          </>
        )}
        <div className="quick-tune-hint">↑↓ Navigate · Enter Select · Esc Close</div>
      </div>
    </div>
  );
}
