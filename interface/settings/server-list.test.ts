import { describe, expect, it } from 'vitest';
import type { XtreamConnection } from '../sources/connection';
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

const connection: XtreamConnection = {
  id: 'c1',
  type: 'xtream',
  name: 'Provider',
  createdAt: 1,
  server: 'http://a.example:8080',
  username: 'user',
  password: 'secret',
  userAgent: 'Old',
  fallbackServers: ['http://b.example:8080/'],
};

const row = (url: string): ServerRow => ({ url, testing: false });
const urls = (rows: ServerRow[] | null) => rows?.map((entry) => entry.url) ?? null;

describe('server rows', () => {
  it('are built from the primary and the fallbacks, normalised', () => {
    expect(urls(serverRowsOf(connection))).toEqual([
      'http://a.example:8080',
      'http://b.example:8080',
    ]);
  });

  it.each([
    ['a new server is appended', 'c.example:8080', ['http://a', 'http://c.example:8080']],
    ['an existing one, written differently, changes nothing', 'http://a/', ['http://a']],
    ['blank text names no server', '   ', null],
  ])('on add, %s', (_, text, expected) => {
    expect(urls(addServerRow([row('http://a')], text))).toEqual(expected);
  });

  it('move by swapping with a neighbour and never lose the last one', () => {
    const rows = [row('1'), row('2'), row('3')];
    expect(urls(moveServerRow(rows, 1, -1))).toEqual(['2', '1', '3']);
    expect(urls(moveServerRow(rows, 2, 1))).toEqual(['1', '2', '3']);
    expect(urls(removeServerRow(rows, 0))).toEqual(['2', '3']);
    expect(urls(removeServerRow([row('1')], 0))).toEqual(['1']);
  });

  it('take a test result and drop the previous one', () => {
    const tested = withTestResult(
      { ...row('1'), testing: true, online: false, error: 'x' },
      {
        online: true,
        latencyMs: 42,
      },
    );
    expect(tested).toEqual({ url: '1', testing: false, online: true, latencyMs: 42 });
  });
});

describe('connectionWithServers', () => {
  it.each([
    [
      'the first row is the server, the others fallbacks, the agent trimmed',
      ['http://b.example:8080', 'http://a.example:8080'],
      '  Agent ',
      {
        server: 'http://b.example:8080',
        fallbackServers: ['http://a.example:8080'],
        userAgent: 'Agent',
      },
    ],
    [
      'fallbacks and a blank agent are left out',
      ['http://c.example'],
      ' ',
      { server: 'http://c.example' },
    ],
  ])('%s', (_, rowUrls, agent, expected) => {
    const saved = connectionWithServers(connection, rowUrls.map(row), agent);
    const { id, type, name, createdAt, username, password } = connection;
    expect(saved).toEqual({ id, type, name, createdAt, username, password, ...expected });
  });

  it('saves nothing without rows', () => {
    expect(connectionWithServers(connection, [], '')).toBeNull();
  });

  it('changes only the user agent on its own save', () => {
    expect(connectionWithUserAgent(connection, ' New ')).toEqual({
      ...connection,
      userAgent: 'New',
    });
    expect(connectionWithUserAgent(connection, '')).not.toHaveProperty('userAgent');
  });
});
