// The settings panel: a modal box over the guide with a sidebar of seven tabs. It keeps no
// setting of its own; every change goes at once to the module that owns the value. Each opening
// starts afresh from what is stored at that moment.
import { useEffect, useRef, useState } from 'react';
import type { Density } from '../guide/density';
import { listFollows, listReminders } from '../reminders/reminders';
import { getActiveConnection } from '../sources/connection-registry';
import { AboutTab } from './AboutTab';
import { AccountsTab } from './AccountsTab';
import { GeneralTab, PlaybackTab } from './AppearanceTabs';
import { FavoritesTab } from './FavoritesTab';
import { RemindersTab, upcomingReminders } from './RemindersTab';
import { ServersTab } from './ServersTab';
import { settingsTabs, SettingsTab } from './settings-tabs';

export interface SettingsPanelProps {
  onClose: () => void;
  onDensityChange: (level: Density) => void;
  onSwitchAccount?: (connectionId: string) => void;
  onAddConnection?: () => void;
  onRemoveConnection: (connectionId: string) => void;
  defaultTab?: SettingsTab;
}

export function SettingsPanel({
  onClose,
  onDensityChange,
  onSwitchAccount,
  onAddConnection,
  onRemoveConnection,
  defaultTab,
}: SettingsPanelProps) {
  const [tab, setTab] = useState<SettingsTab>(defaultTab ?? SettingsTab.general);
  const [reminders, setReminders] = useState(listReminders);
  const [follows, setFollows] = useState(listFollows);
  const [editing, setEditing] = useState<{ id: string; text: string } | null>(null);
  const [connection] = useState(getActiveConnection);
  // "Upcoming" is judged when the lists are read: at opening and after each change here.
  const [readAt, setReadAt] = useState(() => Date.now());
  const upcomingCount = upcomingReminders(reminders, readAt).length;

  // Escape closes the panel, or only ends a rename; it is taken before the guide sees it.
  const escape = useRef({ onClose, editing, setEditing });
  useEffect(() => {
    escape.current = { onClose, editing, setEditing };
  }, [onClose, editing]);
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      const current = escape.current;
      if (current.editing !== null) current.setEditing(null);
      else current.onClose();
    };
    window.addEventListener('keydown', onKeyDown, true);
    return () => {
      window.removeEventListener('keydown', onKeyDown, true);
    };
  }, []);

  function rereadLists(): void {
    setReminders(listReminders());
    setFollows(listFollows());
    setReadAt(Date.now());
  }

  return (
    <div
      className="settings-overlay epg-detail-overlay"
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div className="settings-panel" role="dialog" aria-modal="true" aria-label="Settings">
        <nav className="settings-sidebar">
          <h1 className="settings-sidebar-title">Settings</h1>
          <div role="tablist" aria-orientation="vertical" aria-label="Settings sections">
            {settingsTabs.map((entry) => (
              <button
                key={entry.id}
                type="button"
                role="tab"
                aria-selected={entry.id === tab}
                className={`settings-tab${entry.id === tab ? ' settings-tab-current' : ''}`}
                onClick={() => {
                  setTab(entry.id);
                }}
              >
                <span className="settings-tab-icon" aria-hidden="true">
                  {entry.icon}
                </span>
                <span className="settings-tab-label">{entry.label}</span>
                {entry.id === SettingsTab.reminders && upcomingCount > 0 && (
                  <span className="settings-tab-badge" aria-label={`${upcomingCount} upcoming`}>
                    {upcomingCount}
                  </span>
                )}
              </button>
            ))}
          </div>
          <span className="settings-sidebar-space" />
          <button type="button" className="settings-back" onClick={onClose}>
            <span aria-hidden="true">←</span> Back to Guide
          </button>
        </nav>
        <section className="settings-content" role="tabpanel" aria-label={tab}>
          {tab === SettingsTab.general && <GeneralTab onDensityChange={onDensityChange} />}
          {tab === SettingsTab.playback && <PlaybackTab />}
          {tab === SettingsTab.accounts && (
            <AccountsTab
              onClose={onClose}
              onSwitchAccount={onSwitchAccount}
              onAddConnection={onAddConnection}
              onRemoveConnection={onRemoveConnection}
              editing={editing}
              setEditing={setEditing}
            />
          )}
          {tab === SettingsTab.servers && <ServersTab connection={connection} />}
          {tab === SettingsTab.favorites && <FavoritesTab />}
          {tab === SettingsTab.reminders && (
            <RemindersTab
              reminders={reminders}
              follows={follows}
              now={readAt}
              onChanged={rereadLists}
            />
          )}
          {tab === SettingsTab.about && <AboutTab upcomingReminderCount={upcomingCount} />}
        </section>
      </div>
    </div>
  );
}
