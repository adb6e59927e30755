// The Accounts tab: every saved connection, with switch, rename, add and remove.
import { useState } from 'react';
import {
  connectionDisplayName,
  getActiveConnectionId,
  listConnections,
  saveConnection,
  setActiveConnectionId,
} from '../sources/connection-registry';
import type { Connection, ConnectionType } from '../sources/connection';

const kindBadges: Readonly<Record<ConnectionType, string>> = {
  xtream: 'Xtream',
  m3u: 'M3U',
  free: 'Free',
};

export interface AccountsTabProps {
  onClose: () => void;
  onSwitchAccount?: ((connectionId: string) => void) | undefined;
  onAddConnection?: (() => void) | undefined;
  onRemoveConnection: (connectionId: string) => void;
  /** The panel's Escape handler asks through this whether a rename is open, and cancels it. */
  editing: { id: string; text: string } | null;
  setEditing: (editing: { id: string; text: string } | null) => void;
}

export function AccountsTab({
  onClose,
  onSwitchAccount,
  onAddConnection,
  onRemoveConnection,
  editing,
  setEditing,
}: AccountsTabProps) {
  const [confirmingId, setConfirmingId] = useState<string | null>(null);
  // Read afresh on every drawing; a rename bumps this to draw again.
  const [, setRevision] = useState(0);
  const connections = listConnections();
  const activeId = getActiveConnectionId();

  function finishRename(connection: Connection, text: string): void {
    const name = text.trim();
    if (name !== '' && name !== connection.name) {
      const wasActive = getActiveConnectionId();
      saveConnection({ ...connection, name });
      // Saving may mark the record active; renaming never changes which connection is.
      if (wasActive !== null) setActiveConnectionId(wasActive);
    }
    setEditing(null);
    setRevision((revision) => revision + 1);
  }

  return (
    <>
      <h2 className="settings-title">Accounts</h2>
      <p className="settings-text">
        Manage your IPTV connections. Switch between providers or add new ones.
      </p>
      <ul className="settings-account-list">
        {connections.map((connection) => {
          const isActive = connection.id === activeId;
          const isEditing = editing?.id === connection.id;
          return (
            <li
              key={connection.id}
              className={`settings-account${isActive ? ' settings-account-active' : ''}`}
            >
              {isEditing ? (
                <input
                  className="settings-input settings-account-name-input"
                  aria-label="Connection name"
                  autoFocus
                  value={editing.text}
                  onChange={(event) => {
                    setEditing({ id: connection.id, text: event.target.value });
                  }}
                  onBlur={(event) => {
                    finishRename(connection, event.target.value);
                  }}
                  onKeyDown={(event) => {
                    if (event.key === 'Enter') event.currentTarget.blur();
                  }}
                />
              ) : (
                <button
                  type="button"
                  className="settings-account-name"
                  title="Click to rename"
                  onClick={() => {
                    setEditing({
                      id: connection.id,
                      text: connection.name || connectionDisplayName(connection),
                    });
                  }}
                >
                  {connectionDisplayName(connection)}
                </button>
              )}
              <span className="settings-badge">{kindBadges[connection.type]}</span>
              {isActive && <span className="settings-badge settings-badge-accent">Active</span>}
              <span className="settings-account-actions">
                {!isActive && onSwitchAccount && (
                  <button
                    type="button"
                    className="settings-small-button"
                    onClick={() => {
                      onSwitchAccount(connection.id);
                      onClose();
                    }}
                  >
                    Switch
                  </button>
                )}
                {confirmingId === connection.id ? (
                  <>
                    <button
                      type="button"
                      className="settings-small-button settings-danger"
                      onClick={() => {
                        onRemoveConnection(connection.id);
                        onClose();
                      }}
                    >
                      Confirm
                    </button>
                    <button
                      type="button"
                      className="settings-small-button"
                      onClick={() => {
                        setConfirmingId(null);
                      }}
                    >
                      Cancel
                    </button>
                  </>
                ) : (
                  <button
                    type="button"
                    className="settings-small-button"
                    title="Remove account"
                    onClick={() => {
                      setConfirmingId(connection.id);
                    }}
                  >
                    Remove
                  </button>
                )}
              </span>
            </li>
          );
        })}
      </ul>
      {onAddConnection && (
        <button
          type="button"
          className="settings-button"
          onClick={() => {
            onAddConnection();
            onClose();
          }}
        >
          + Add Connection
        </button>
      )}
    </>
  );
}
