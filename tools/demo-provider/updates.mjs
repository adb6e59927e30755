// @ts-check
// Updates for a test build of Velomir: `/api/update` answers with a release
// manifest (docs/updates.md) and `/updates/<file>` serves its package. The
// package is a Velomir executable restamped as the offered version, with the
// desktop entry, icons and metainfo beside it, signed with the test key by
// `velomir-sign-update`. A switch picks what the server does, so that tests
// can walk every refusal:
//
//   ok, legacy            a good update, pre-hashed or legacy signature
//   none, same, older     204, the running version, an older one: nothing to install
//   unsigned              no signature
//   bad-signature         the package was changed after it was signed
//   other-key             signed with another key
//   replayed              an older signed package offered as the new version
//   truncated             the connection drops halfway through the package
//   malformed             a manifest that is not one
//   escape                a package whose paths leave its version's folder
//   large                 a good update padded to `largeMegabytes` (for memory figures)
import { execFile } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { createReadStream } from 'node:fs';
import { mkdtemp, open, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';
import { gzip } from 'node:zlib';

const run = promisify(execFile);
const gzipped = promisify(gzip);
const repository = resolve(import.meta.dirname, '../..');

export const updateCases = /** @type {const} */ ([
  'ok',
  'legacy',
  'none',
  'same',
  'older',
  'unsigned',
  'bad-signature',
  'other-key',
  'replayed',
  'truncated',
  'malformed',
  'escape',
  'large',
]);
/** @typedef {typeof updateCases[number]} UpdateCase */

/**
 * @typedef {object} UpdateOptions
 * @property {string} binary        the Velomir executable to package
 * @property {string} signTool      velomir-sign-update
 * @property {string} [keys]        folder with update-test.key and update-other.key
 * @property {string} [version]     the version offered (0.6.0)
 * @property {string} [runningVersion]  the version of `binary` (0.5.9)
 * @property {number} [largeMegabytes]  filler of the `large` case (200)
 */

const STAMP = Buffer.from('VELOMIR_VERSION_STAMP=');
const STAMP_FIELD = 64;

/**
 * A copy of the executable that reports `version`: every stamp field is rewritten.
 * @param {Buffer} executable
 * @param {string} version
 */
export function restamp(executable, version) {
  if (STAMP.length + version.length >= STAMP_FIELD)
    throw new Error(`version ${version} is too long`);
  const copy = Buffer.from(executable);
  let found = 0;
  for (let at = copy.indexOf(STAMP); at !== -1; at = copy.indexOf(STAMP, at + 1)) {
    copy.fill(0, at + STAMP.length, at + STAMP_FIELD);
    copy.write(version, at + STAMP.length, 'latin1');
    found += 1;
  }
  if (found === 0) throw new Error('the executable has no version stamp');
  return copy;
}

/**
 * One ustar header block.
 * @param {string} name
 * @param {{ size?: number, mode?: number, type?: string }} entry
 */
function tarHeader(name, { size = 0, mode = 0o644, type = '0' }) {
  if (Buffer.byteLength(name) > 99) throw new Error(`tar name too long: ${name}`);
  const header = Buffer.alloc(512);
  const field = (
    /** @type {string} */ text,
    /** @type {number} */ at,
    /** @type {number} */ length,
  ) => header.write(text, at, length, 'latin1');
  const octal = (/** @type {number} */ value, /** @type {number} */ length) =>
    value.toString(8).padStart(length - 1, '0');
  field(name, 0, 100);
  field(octal(mode, 8), 100, 8);
  field(octal(0, 8), 108, 8);
  field(octal(0, 8), 116, 8);
  field(octal(size, 12), 124, 12);
  field(octal(Math.floor(Date.now() / 1000), 12), 136, 12);
  field('        ', 148, 8);
  field(type, 156, 1);
  field('ustar\u000000', 257, 8);
  let sum = 0;
  for (const byte of header) sum += byte;
  field(`${octal(sum, 7)}\u0000 `, 148, 8);
  return header;
}

/**
 * Writes a tar archive to `path`. Entries are small buffers, or `{ filler }` bytes of random data
 * written in pieces.
 * @param {string} path
 * @param {{ name: string, data?: Buffer, filler?: number, mode?: number, directory?: boolean }[]} entries
 */
async function writeTar(path, entries) {
  const file = await open(path, 'w');
  try {
    for (const entry of entries) {
      if (entry.directory) {
        await file.write(tarHeader(entry.name, { mode: 0o755, type: '5' }));
        continue;
      }
      const size = entry.data?.length ?? entry.filler ?? 0;
      await file.write(tarHeader(entry.name, { size, mode: entry.mode ?? 0o644 }));
      if (entry.data) await file.write(entry.data);
      for (let left = entry.filler ?? 0; left > 0;) {
        const piece = randomBytes(Math.min(left, 4 << 20));
        await file.write(piece);
        left -= piece.length;
      }
      if (size % 512 !== 0) await file.write(Buffer.alloc(512 - (size % 512)));
    }
    await file.write(Buffer.alloc(1024));
  } finally {
    await file.close();
  }
}

/**
 * Builds and signs packages on first use and answers the update routes.
 * @param {UpdateOptions} options
 */
export function createUpdateServer(options) {
  const version = options.version ?? '0.6.0';
  const runningVersion = options.runningVersion ?? '0.5.9';
  const keys = options.keys ?? join(repository, 'host/tests/data');
  /** @type {UpdateCase} */
  let current = 'ok';
  let checks = 0;
  /** @type {Promise<string> | undefined} */
  let folder;
  /** @type {Map<string, Promise<{ file: string, size: number, signature: string }>>} */
  const built = new Map();

  const workFolder = () => (folder ??= mkdtemp(join(tmpdir(), 'velomir-demo-updates-')));

  /** @param {string} name @param {string} packageVersion */
  async function files(name, packageVersion) {
    const executable = restamp(await readFile(options.binary), packageVersion);
    const read = (/** @type {string} */ path) => readFile(join(repository, path));
    const id = 'org.velomir.Velomir';
    /** @type {{ name: string, data?: Buffer, filler?: number, mode?: number, directory?: boolean }[]} */
    const entries = [
      { name: 'bin/', directory: true },
      { name: 'bin/velomir', data: executable, mode: 0o755 },
      {
        name: `share/applications/${id}.desktop`,
        data: await read(`packaging/linux/${id}.desktop`),
      },
      {
        name: `share/metainfo/${id}.metainfo.xml`,
        data: await read(`packaging/linux/${id}.metainfo.xml`),
      },
      { name: `share/icons/hicolor/32x32/apps/${id}.png`, data: await read('icons/32x32.png') },
      { name: `share/icons/hicolor/128x128/apps/${id}.png`, data: await read('icons/128x128.png') },
      {
        name: `share/icons/hicolor/256x256/apps/${id}.png`,
        data: await read('icons/128x128@2x.png'),
      },
    ];
    if (name === 'escape') entries.push({ name: '../../escape', data: Buffer.from('outside\n') });
    if (name === 'large') {
      entries.push({
        name: 'share/velomir/filler',
        filler: (options.largeMegabytes ?? 200) * 1_000_000,
      });
    }
    return entries;
  }

  /**
   * @param {UpdateCase} name
   * @returns {Promise<{ file: string, size: number, signature: string }>}
   */
  async function build(name) {
    const work = await workFolder();
    const signedVersion = name === 'replayed' ? '0.5.1' : version;
    const tar = join(work, `${name}.tar`);
    await writeTar(tar, await files(name, signedVersion));
    // The large package stays uncompressed: random filler does not shrink, and gzip would take long.
    let file = tar;
    if (name !== 'large') {
      file = `${tar}.gz`;
      await writeFile(file, await gzipped(await readFile(tar), { level: 1 }));
      await rm(tar);
    }
    const key = join(keys, name === 'other-key' ? 'update-other.key' : 'update-test.key');
    const legacy = name === 'legacy' ? ['--legacy'] : [];
    const { stdout } = await run(options.signTool, ['sign', ...legacy, key, file, signedVersion]);
    if (name === 'bad-signature') {
      // Changed after signing: one byte near the middle.
      const handle = await open(file, 'r+');
      const { size } = await handle.stat();
      const byte = Buffer.alloc(1);
      await handle.read(byte, 0, 1, Math.floor(size / 2));
      byte[0] = (byte[0] ?? 0) ^ 0x55;
      await handle.write(byte, 0, 1, Math.floor(size / 2));
      await handle.close();
    }
    return { file, size: (await stat(file)).size, signature: name === 'unsigned' ? '' : stdout };
  }

  /** @param {UpdateCase} name */
  function packageOf(name) {
    let found = built.get(name);
    if (found === undefined) {
      found = build(name);
      found.catch(() => built.delete(name));
      built.set(name, found);
    }
    return found;
  }

  return {
    /** @param {UpdateCase} name */
    setCase(name) {
      if (!updateCases.includes(name)) throw new Error(`no update case ${name}`);
      current = name;
    },

    /** How many times the manifest was asked for. */
    checks: () => checks,

    /** Builds the current case's package ahead of the first request. */
    prepare() {
      return ['none', 'same', 'older', 'malformed'].includes(current)
        ? Promise.resolve()
        : packageOf(current);
    },

    /**
     * @param {URL} url
     * @param {import('node:http').ServerResponse} response
     * @param {string} base
     * @returns {Promise<boolean>} whether the route was one of the updater's
     */
    async route(url, response, base) {
      const path = url.pathname;
      const json = (/** @type {number} */ status, /** @type {unknown} */ value) => {
        const body = JSON.stringify(value);
        response.writeHead(status, {
          'Content-Type': 'application/json',
          'Content-Length': Buffer.byteLength(body),
        });
        response.end(body);
      };
      const switched = /^\/api\/update\/case\/([\w-]+)$/.exec(path);
      if (switched) {
        try {
          this.setCase(/** @type {UpdateCase} */ (switched[1]));
          json(200, { case: current });
        } catch (error) {
          json(404, { error: String(/** @type {Error} */ (error).message) });
        }
        return true;
      }
      if (path === '/api/update') {
        checks += 1;
        if (current === 'none') {
          response.writeHead(204).end();
          return true;
        }
        if (current === 'malformed') {
          json(200, { version: 6, packages: 'all of them' });
          return true;
        }
        const offered =
          current === 'same' ? runningVersion : current === 'older' ? '0.5.1' : version;
        const built = ['same', 'older'].includes(current) ? undefined : await packageOf(current);
        json(200, {
          version: offered,
          date: '2025-06-01T12:00:00Z',
          notes:
            '## Velomir ' +
            offered +
            '\n- **Faster** guide scrolling\n- Reminders for [followed shows](https://velomir.org)\n' +
            '* Signed updates that install themselves',
          packages: {
            'linux-x86_64': {
              url: `${base}/updates/${current}`,
              size: built?.size ?? 1,
              signature: built?.signature ?? '',
            },
          },
        });
        return true;
      }
      const download = /^\/updates\/([\w-]+)$/.exec(path);
      if (download) {
        const name = /** @type {UpdateCase} */ (download[1]);
        if (!updateCases.includes(name)) return false;
        const { file, size } = await packageOf(name);
        response.writeHead(200, {
          'Content-Type': 'application/octet-stream',
          'Content-Length': size,
        });
        if (name === 'truncated') {
          const half = createReadStream(file, { end: Math.floor(size / 2) });
          half.on('end', () => response.destroy());
          half.pipe(response, { end: false });
        } else {
          createReadStream(file).pipe(response);
        }
        return true;
      }
      return false;
    },

    async close() {
      if (folder) await rm(await folder, { recursive: true, force: true });
    },
  };
}
