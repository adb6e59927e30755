// The Connection tab: how the active connection reaches its provider. Xtream Codes servers and the
// user agent are edited here and saved at once; they take effect from the next connect. The guide
// offset, for every kind, is saved and applied to the guide on screen at once.
import { useState } from 'react';
import { connectionOffsetHours } from '../catalog/guide-shift';
import { guideStore } from '../catalog/guide-store';
import { getActiveConnection, saveConnection } from '../sources/connection-registry';
import type { Connection, XtreamConnection } from '../sources/connection';
import { testServer } from '../sources/xtream-source';
import {
  addServerRow,
  connectionWithServers,
  connectionWithUserAgent,
  moveServerRow,
  removeServerRow,
  serverRowsOf,
  withTestResult,
  type ServerRow,
} from './server-list';
import {
  canStepGuideOffset,
  connectionWithGuideOffset,
  guideOffsetText,
  stepGuideOffset,
} from './guide-offset';

function statusOf(row: ServerRow): string {
  if (row.testing) return 'testing';
  if (row.online === undefined) return 'untested';
  return row.online ? 'online' : 'offline';
}

function XtreamServers({ connection }: { connection: XtreamConnection }) {
  const [rows, setRows] = useState(() => serverRowsOf(connection));
  const [addText, setAddText] = useState('');
  const [userAgentText, setUserAgentText] = useState(connection.userAgent ?? '');
  const anyTesting = rows.some((row) => row.testing);

  // The stored record may have changed since the panel opened: save over the latest one.
  function latest(): XtreamConnection {
    const stored = getActiveConnection();
    return stored?.type === 'xtream' && stored.id === connection.id ? stored : connection;
  }

  function saveRows(next: ServerRow[]): void {
    setRows(next);
    const record = connectionWithServers(latest(), next, userAgentText);
    if (record !== null) saveConnection(record);
  }

  function add(): void {
    const next = addServerRow(rows, addText);
    if (next === null) return;
    if (next.length !== rows.length) saveRows(next);
    setAddText('');
  }

  async function test(url: string): Promise<void> {
    const userAgent = userAgentText.trim();
    const result = await testServer(
      url,
      connection.username,
      connection.password,
      userAgent === '' ? undefined : userAgent,
    );
    setRows((current) =>
      current.map((row) => (row.url === url ? withTestResult(row, result) : row)),
    );
  }

  async function testOne(url: string): Promise<void> {
    setRows((current) => current.map((row) => (row.url === url ? { ...row, testing: true } : row)));
    await test(url);
  }

  async function testAll(): Promise<void> {
    const urls = rows.map((row) => row.url);
    setRows((current) => current.map((row) => ({ ...row, testing: true })));
    for (const url of urls) await test(url);
  }

  function saveUserAgent(): void {
    saveConnection(connectionWithUserAgent(latest(), userAgentText));
  }

  return (
    <>
      <p className="settings-text">
        Connected via <strong>Xtream Codes</strong>. Manage server URLs below — the first is
        primary, fallbacks are tried in order.
      </p>
      <ul className="settings-server-list" aria-label="Servers">
        {rows.map((row, index) => (
          <li key={row.url} className="settings-server">
            <span className={`settings-server-dot settings-server-${statusOf(row)}`} />
            <span className="settings-server-url">{row.url}</span>
            {index === 0 && <span className="settings-badge settings-badge-accent">Primary</span>}
            {row.online === true && row.latencyMs !== undefined && (
              <span className="settings-server-latency">{`${row.latencyMs}ms`}</span>
            )}
            {row.online === false && (
              <span className="settings-server-error" title={row.error}>
                {row.error}
              </span>
            )}
            <span className="settings-server-actions">
              <button
                type="button"
                className="settings-icon-button"
                title="Move up"
                aria-label="Move up"
                disabled={index === 0}
                onClick={() => {
                  saveRows(moveServerRow(rows, index, -1));
                }}
              >
                ▲
              </button>
              <button
                type="button"
                className="settings-icon-button"
                title="Move down"
                aria-label="Move down"
                disabled={index === rows.length - 1}
                onClick={() => {
                  saveRows(moveServerRow(rows, index, 1));
                }}
              >
                ▼
              </button>
              <button
                type="button"
                className="settings-small-button"
                title="Test server"
                disabled={row.testing}
                onClick={() => void testOne(row.url)}
              >
                {row.testing ? '...' : 'Test'}
              </button>
              <button
                type="button"
                className="settings-icon-button"
                title="Remove server"
                aria-label="Remove server"
                disabled={rows.length <= 1}
                onClick={() => {
                  saveRows(removeServerRow(rows, index));
                }}
              >
                ✕
              </button>
            </span>
          </li>
        ))}
      </ul>
      <div className="settings-field-row">
        <input
          className="settings-input"
          aria-label="Server URL"
          placeholder="http://provider.example:8080"
          value={addText}
          onChange={(event) => {
            setAddText(event.target.value);
          }}
          onKeyDown={(event) => {
            if (event.key === 'Enter') add();
          }}
        />
        <button
          type="button"
          className="settings-button"
          disabled={addText.trim() === ''}
          onClick={add}
        >
          Add
        </button>
        {rows.length >= 2 && (
          <button
            type="button"
            className="settings-button"
            disabled={anyTesting}
            onClick={() => void testAll()}
          >
            Test All
          </button>
        )}
      </div>
      <div className="settings-field-row">
        <label className="settings-row-label" htmlFor="settings-user-agent">
          User-Agent
        </label>
        <input
          id="settings-user-agent"
          className="settings-input"
          placeholder="Velomir"
          value={userAgentText}
          onChange={(event) => {
            setUserAgentText(event.target.value);
          }}
          onBlur={saveUserAgent}
        />
        <button type="button" className="settings-button" onClick={saveUserAgent}>
          Save
        </button>
      </div>
    </>
  );
}

function GuideOffsetRow({ connection }: { connection: Connection }) {
  const [hours, setHours] = useState(() => connectionOffsetHours(connection));

  function step(direction: -1 | 1): void {
    const next = stepGuideOffset(hours, direction);
    setHours(next);
    // Over the latest stored record: other rows of this tab may have saved since it opened.
    const stored = getActiveConnection();
    const latest = stored?.id === connection.id ? stored : connection;
    saveConnection(connectionWithGuideOffset(latest, next));
    guideStore.getState().setGuideOffset(next);
  }

  return (
    <div className="settings-offset">
      <div className="settings-field-row">
        <span className="settings-row-label" id="settings-guide-offset-label">
          Guide time offset
        </span>
        <button
          type="button"
          className="settings-icon-button"
          aria-label="Earlier by half an hour"
          title="Earlier by half an hour"
          disabled={!canStepGuideOffset(hours, -1)}
          onClick={() => {
            step(-1);
          }}
        >
          −
        </button>
        <output
          className="settings-value settings-offset-value"
          aria-labelledby="settings-guide-offset-label"
        >
          {guideOffsetText(hours)}
        </output>
        <button
          type="button"
          className="settings-icon-button"
          aria-label="Later by half an hour"
          title="Later by half an hour"
          disabled={!canStepGuideOffset(hours, 1)}
          onClick={() => {
            step(1);
          }}
        >
          +
        </button>
      </div>
      <p className="settings-row-hint">
        Moves every programme of this connection when its guide&apos;s times are off. Channels the
        playlist shifts on its own move by both.
      </p>
    </div>
  );
}

function ValueRow({ label, value }: { label: string; value: string }) {
  return (
    <div className="settings-value-row">
      <span className="settings-row-label">{label}</span>
      <span className="settings-value">{value}</span>
    </div>
  );
}

export function ServersTab({ connection }: { connection: Connection | null }) {
  return (
    <>
      <h2 className="settings-title">Connection</h2>
      {connection === null && <p className="settings-text">No provider connected.</p>}
      {connection?.type === 'xtream' && <XtreamServers connection={connection} />}
      {connection?.type === 'm3u' && (
        <>
          <p className="settings-text">
            Connected via <strong>M3U Playlist</strong>.
          </p>
          <ValueRow label="Playlist URL" value={connection.playlistUrl} />
          {connection.epgUrl && <ValueRow label="EPG URL" value={connection.epgUrl} />}
        </>
      )}
      {connection?.type === 'free' && (
        <>
          <p className="settings-text">
            Connected via <strong>Free Channels</strong>.
          </p>
          <ValueRow
            label="Countries"
            value={connection.countries.map((code) => code.toUpperCase()).join(', ')}
          />
        </>
      )}
      {connection !== null && <GuideOffsetRow key={connection.id} connection={connection} />}
    </>
  );
}
