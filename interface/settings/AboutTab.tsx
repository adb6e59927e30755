// The About tab: the version, the update block and a few figures of what is loaded.
import { useGuideStore } from '../catalog/use-guide-store';
import { hostVersion } from '../native/presence';
import { UpdateBlock } from '../updates/UpdateBlock';

/** The interface's own version, shown when no host reports one. */
export const programVersion = '0.5.9';
export const websiteUrl = 'https://velomir.org';

function Figure({ value, label }: { value: string; label: string }) {
  return (
    <div className="settings-figure">
      <span className="settings-figure-value">{value}</span>
      <span className="settings-figure-label">{label}</span>
    </div>
  );
}

export function AboutTab({ upcomingReminderCount }: { upcomingReminderCount: number }) {
  const channelCount = useGuideStore((state) => state.allChannels.length);
  const favoriteCount = useGuideStore((state) => state.favorites.size);
  return (
    <>
      <h2 className="settings-title">About Velomir</h2>
      <p className="settings-version">{`Version ${hostVersion() ?? programVersion}`}</p>
      <p className="settings-text">
        A live TV guide and player for your IPTV providers, playlists and free channels.
      </p>
      <UpdateBlock />
      <div className="settings-figures">
        <Figure value={channelCount.toLocaleString()} label="Channels" />
        <Figure value={String(favoriteCount)} label="Favorites" />
        <Figure value={String(upcomingReminderCount)} label="Reminders" />
      </div>
      <a className="settings-link" href={websiteUrl} target="_blank" rel="noopener noreferrer">
        velomir.org
      </a>
    </>
  );
}
