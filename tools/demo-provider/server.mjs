// @ts-check
// A stand-in for the outside world, on 127.0.0.1 only: M3U playlists, XMLTV
// guides of any size, an Xtream Codes API, a free-channel directory, and
// switches for the faults real providers have. Tests, benchmarks and the
// README's demo use it.
//
//   node tools/demo-provider/server.mjs [--port 8700] [--lifetime 3600]
//
// Everything is generated from the request, deterministically, so two runs
// serve the same channels and a guide whose programmes cover the current time.
import { createServer } from 'node:http';
import { pathToFileURL } from 'node:url';
import { spawn } from 'node:child_process';
import { createGzip } from 'node:zlib';
import { archiveDays, archiveRoute, catchupEntry } from './archive.mjs';
import { heAacRendition, isRendition, masterPlaylist, mediaPlaylist, segment } from './hls.mjs';
import { headersPlaylist, requestGuards } from './request-guards.mjs';
import { severalGuidesRoute } from './several-guides.mjs';
import { streamSwitches } from './stream-switches.mjs';
import { createUpdateServer } from './updates.mjs';

const HOUR = 3_600_000;
const regions = ['US', 'UK', 'CA', 'DE', 'FR', 'ES', 'IT', 'AR', 'IN', 'PT'];
const categories = [
  'News',
  'Sports',
  'Movies',
  'Kids',
  'Music',
  'Documentary',
  'Entertainment',
  'Series',
];
const qualities = ['', ' HD', ' FHD', ' 4K', ' SD', ' HEVC'];
const words = [
  'Prime',
  'One',
  'Max',
  'Plus',
  'Live',
  'World',
  'Central',
  'Star',
  'Nova',
  'Vision',
  'Sky',
  'Wave',
];
const genres = [
  'News',
  'Sports',
  'Movie',
  'Kids',
  'Music',
  'Documentary',
  'Comedy',
  'Drama',
  'Talk',
  'Reality',
];
const lorem =
  'A look at the stories of the day with guests and reports from around the world, followed by analysis, ' +
  'interviews, weather and a round-up of what comes next on the channel this evening and through the night. ';

/**
 * A small deterministic generator, so every run serves the same data.
 * @param {number} seed
 */
function random(seed) {
  let state = Math.imul(seed, 2654435761) >>> 0 || 1;
  const next = () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) / 4294967296;
  };
  // Nearby seeds start alike; a few rounds set them apart.
  for (let round = 0; round < 4; round += 1) next();
  return next;
}

/** @param {number} index */
export function demoChannel(index) {
  const pick = random(index + 1);
  const region = regions[index % regions.length] ?? 'US';
  const category = categories[Math.floor(pick() * categories.length)] ?? 'News';
  const word = words[Math.floor(pick() * words.length)] ?? 'One';
  const quality = qualities[Math.floor(pick() * qualities.length)] ?? '';
  return {
    index,
    id: `ch${index}.demo`,
    name: `${region}| ${category} ${word} ${index}${quality}`,
    group: `${region}| ${category}`,
    categoryId: String(categories.indexOf(category) + 1 + 100 * regions.indexOf(region)),
  };
}

/** @param {string} text */
function xml(text) {
  return text
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;');
}

/** @param {number} time */
function xmltvTime(time) {
  const date = new Date(time);
  const two = (/** @type {number} */ n) => String(n).padStart(2, '0');
  return (
    `${date.getUTCFullYear()}${two(date.getUTCMonth() + 1)}${two(date.getUTCDate())}` +
    `${two(date.getUTCHours())}${two(date.getUTCMinutes())}${two(date.getUTCSeconds())} +0000`
  );
}

/**
 * The programmes of one channel, from a day before now for `days` days.
 * @param {number} index
 * @param {number} days
 */
function* programmes(index, days) {
  const pick = random(index * 7919 + 13);
  const start = Math.floor(Date.now() / HOUR) * HOUR - 24 * HOUR;
  const end = start + days * 24 * HOUR;
  for (let time = start; time < end;) {
    const minutes = [30, 30, 60, 60, 90, 120][Math.floor(pick() * 6)] ?? 60;
    const genre = genres[Math.floor(pick() * genres.length)] ?? 'News';
    const length = 100 + Math.floor(pick() * 300);
    const stop = time + minutes * 60_000;
    yield {
      start: time,
      stop,
      title: `${genre} Hour ${Math.floor(pick() * 1000)}`,
      desc: lorem.repeat(3).slice(0, length),
      category: genre,
    };
    time = stop;
  }
}

/** The title of the programme that `premiere` places on the first channel. */
export const premiereTitle = 'Velomir Premiere';

/**
 * The first channel's programmes around a premiere at a chosen time (whole seconds): a lead-in
 * from a day before until it starts, the premiere for 30 minutes, then a late show to the end.
 * @param {number} premiere
 * @param {number} days
 */
function* premiereProgrammes(premiere, days) {
  const start = Math.floor(Date.now() / HOUR) * HOUR - 24 * HOUR;
  const end = Math.max(start + days * 24 * HOUR, premiere + 2 * HOUR);
  const at = Math.floor(premiere / 1000) * 1000;
  const lateShow = at + 30 * 60_000;
  const desc = lorem.slice(0, 120);
  yield { start, stop: at, title: 'Lead-In', desc, category: 'Talk' };
  yield {
    start: at,
    stop: lateShow,
    title: premiereTitle,
    desc,
    category: 'Drama',
  };
  yield {
    start: lateShow,
    stop: end,
    title: 'Late Show',
    desc,
    category: 'Talk',
  };
}

/**
 * Streams an XMLTV guide. `targetBytes` grows it by repeating channels until it
 * is at least that large; otherwise one entry per channel. `premiere` (ms since the epoch)
 * puts a programme starting then on the first channel, for reminders.
 * @param {import('node:http').ServerResponse} response
 * @param {{ channels: number, days: number, targetBytes: number, premiere?: number }} options
 */
async function writeGuide(response, { channels, days, targetBytes, premiere }) {
  let written = 0;
  /** @param {string} text */
  const write = async (text) => {
    written += Buffer.byteLength(text);
    if (!response.write(text)) await new Promise((done) => response.once('drain', done));
  };
  await write('<?xml version="1.0" encoding="UTF-8"?>\n<tv generator-info-name="velomir-demo">\n');
  for (let index = 0; index < channels; index += 1) {
    const channel = demoChannel(index);
    await write(
      `  <channel id="${channel.id}"><display-name>${xml(channel.name)}</display-name></channel>\n`,
    );
  }
  let chunk = '';
  for (let round = 0; round === 0 || written < targetBytes; round += 1) {
    for (let index = 0; index < channels; index += 1) {
      const channelIndex = index + round * channels;
      const shows =
        channelIndex === 0 && premiere !== undefined
          ? premiereProgrammes(premiere, days)
          : programmes(channelIndex, days);
      for (const show of shows) {
        chunk +=
          `  <programme start="${xmltvTime(show.start)}" stop="${xmltvTime(show.stop)}" channel="ch${channelIndex}.demo">` +
          `<title>${xml(show.title)}</title><desc>${xml(show.desc)}</desc>` +
          `<category>${show.category}</category></programme>\n`;
        if (chunk.length > 1 << 16) {
          await write(chunk);
          chunk = '';
        }
      }
      if (targetBytes > 0 && written + chunk.length >= targetBytes) break;
    }
  }
  await write(chunk + '</tv>\n');
  response.end();
}

/**
 * A guide of about 1 KB whose nested entities would expand to gigabytes: every reader must
 * refuse it quickly and plainly.
 */
function entityBombGuide() {
  const levels = Array.from(
    { length: 9 },
    (_, level) => `<!ENTITY lol${level + 1} "${`&lol${level};`.repeat(10)}">`,
  ).join('\n');
  const start = xmltvTime(Math.floor(Date.now() / HOUR) * HOUR);
  const stop = xmltvTime(Math.floor(Date.now() / HOUR) * HOUR + HOUR);
  return (
    `<?xml version="1.0"?>\n<!DOCTYPE tv [\n<!ENTITY lol0 "lol">\n${levels}\n]>\n<tv>\n` +
    `<programme start="${start}" stop="${stop}" channel="ch0.demo"><title>&lol9;</title></programme>\n</tv>\n`
  );
}

/**
 * Large answers take a while to build and are asked for again and again by
 * benchmarks: the last few are kept.
 * @type {Map<string, Buffer>}
 */
const built = new Map();

/**
 * Kept encoded: re-encoding a 20 MB text on every request would cost the server more than the
 * client spends reading it.
 * @param {string} key
 * @param {() => string} build
 * @returns {Buffer}
 */
function remembered(key, build) {
  let body = built.get(key);
  if (body === undefined) {
    body = Buffer.from(build());
    built.set(key, body);
    if (built.size > 8) built.delete(built.keys().next().value ?? '');
  }
  return body;
}

/**
 * A playlist whose entries describe their archives, each form in turn (archive.mjs).
 * @param {string} base
 * @param {number} channels
 */
function catchupPlaylist(base, channels) {
  const lines = [`#EXTM3U x-tvg-url="${base}/guide.xml?channels=${channels}"`];
  for (let index = 0; index < channels; index += 1) {
    const channel = demoChannel(index);
    const { streamUrl, attributes } = catchupEntry(base, index);
    lines.push(
      `#EXTINF:-1 tvg-id="${channel.id}" tvg-name="${channel.name}" group-title="${channel.group}" ` +
        `${attributes},${channel.name}`,
      streamUrl,
    );
  }
  return lines.join('\n') + '\n';
}

/**
 * With `shift=1`, the playlist's own guide time shifts (`tvg-shift`, hours) by channel index, and
 * a "+1" copy of the first channel after the others that shares its guide id.
 */
export const playlistShifts = new Map([
  [0, '-2'],
  [1, '+1.5'],
]);
export const timeshiftCopyShift = '+1';

/**
 * @param {string} base
 * @param {{ channels: number, guide: boolean, streamBase?: string, shift?: boolean }} options
 */
function playlist(base, { channels, guide, streamBase, shift = false }) {
  const lines = [guide ? `#EXTM3U x-tvg-url="${base}/guide.xml?channels=${channels}"` : '#EXTM3U'];
  /** @param {ReturnType<typeof demoChannel>} channel @param {string} name @param {string | undefined} hours */
  const entry = (channel, name, hours) =>
    lines.push(
      `#EXTINF:-1 tvg-id="${channel.id}" tvg-name="${name}" tvg-logo="${base}/logos/${channel.index}.png" ` +
        (hours === undefined ? '' : `tvg-shift="${hours}" `) +
        `group-title="${channel.group}",${name}`,
      `${streamBase ?? base}/streams/${channel.index}/index.m3u8`,
    );
  for (let index = 0; index < channels; index += 1) {
    const channel = demoChannel(index);
    entry(channel, channel.name, shift ? playlistShifts.get(index) : undefined);
  }
  if (shift && channels > 0) {
    const first = demoChannel(0);
    entry(first, `${first.name} +1`, timeshiftCopyShift);
  }
  return lines.join('\n') + '\n';
}

// One red pixel: every logo is this.
const logo = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
  'base64',
);

/** Xtream Codes accounts: the user name decides the answer. */
const accounts = {
  demo: { status: 'Active', streams: 200 },
  big: { status: 'Active', streams: 50_000 },
  expired: { status: 'Expired', streams: 0 },
};

/**
 * @param {URL} url
 * @param {string} base
 */
function playerApi(url, base) {
  const username = url.searchParams.get('username') ?? '';
  const password = url.searchParams.get('password') ?? '';
  const account = /** @type {Record<string, {status: string, streams: number}>} */ (accounts)[
    username
  ];
  if (username === 'refused')
    return { user_info: { auth: 0, message: 'Invalid username or password' } };
  if (!account || password !== 'demo') return { user_info: { auth: 0 } };
  const action = url.searchParams.get('action');
  if (action === 'get_live_categories') {
    return regions.flatMap((region, regionIndex) =>
      categories.map((category, categoryIndex) => ({
        category_id: String(categoryIndex + 1 + 100 * regionIndex),
        category_name: `${region}| ${category}`,
      })),
    );
  }
  if (action === 'get_live_streams') {
    return Array.from({ length: account.streams }, (_, index) => {
      const channel = demoChannel(index);
      return {
        num: index + 1,
        name: channel.name,
        stream_type: 'live',
        stream_id: 1000 + index,
        stream_icon: index % 5 === 0 ? '' : `${base}/logos/${index}.png`,
        epg_channel_id: index % 7 === 0 ? null : channel.id,
        category_id: channel.categoryId,
        tv_archive: 1,
        tv_archive_duration: String(archiveDays),
      };
    });
  }
  return {
    user_info: {
      username,
      auth: 1,
      status: account.status,
      exp_date: String(Math.floor(Date.now() / 1000) + 30 * 86400),
      max_connections: '1',
    },
    server_info: { url: '127.0.0.1', server_protocol: 'http', timezone: 'UTC' },
  };
}

const freeDirectory = ['us', 'gb', 'ca', 'de', 'fr', 'es', 'it', 'br', 'mx', 'in'];

/**
 * @typedef {{ requests: number, open: number }} Traffic What tests can ask about the traffic so far (`/stats`).
 * @param {import('node:http').IncomingMessage} request
 * @param {import('node:http').ServerResponse} response
 * @param {string} base
 * @param {Traffic} traffic
 * @param {number} epoch  when the provider started: the live streams' clock
 * @param {ReturnType<typeof createUpdateServer> | undefined} updates
 */
async function route(request, response, base, traffic, epoch, updates) {
  // `/delay/<ms>/<anything>` answers <anything> late: usable as a slow server's base URL.
  const delayed = /^\/delay\/(\d+)(\/.*)$/.exec(request.url ?? '/');
  if (delayed) await new Promise((done) => setTimeout(done, Number(delayed[1])));
  const url = new URL(delayed?.[2] ?? request.url ?? '/', base);
  const path = url.pathname;
  const number = (/** @type {string} */ name, /** @type {number} */ fallback) =>
    Number(url.searchParams.get(name) ?? fallback);
  const delay = number('delay', 0);
  if (delay > 0) await new Promise((done) => setTimeout(done, delay));
  const send = (
    /** @type {number} */ status,
    /** @type {string} */ type,
    /** @type {string | Buffer} */ body,
  ) => {
    response.writeHead(status, {
      'Content-Type': type,
      'Content-Length': Buffer.byteLength(body),
    });
    response.end(body);
  };
  const json = (/** @type {unknown} */ value) =>
    send(200, 'application/json', JSON.stringify(value));

  if (path === '/' || path === '/index.html') {
    return send(200, 'text/plain; charset=utf-8', describe(base));
  }
  if (path === '/api/update' && updates === undefined) {
    // No executable to package: never an update.
    response.writeHead(204);
    return response.end();
  }
  if (updates && (await updates.route(url, response, base))) return;
  if (path === '/playlist.m3u') {
    // Built once per address: a large playlist takes the generator a second, which is not what a
    // benchmark of the client should measure.
    const body = remembered(`${base}${path}${url.search}`, () =>
      playlist(base, {
        channels: number('channels', 50),
        guide: url.searchParams.get('guide') !== '0',
        shift: url.searchParams.get('shift') === '1',
      }),
    );
    return send(200, 'audio/x-mpegurl', body);
  }
  if (severalGuidesRoute(url, base, send)) return;
  const guidePath = /^\/(?:guide\.xml|xmltv\.php)(?:\.(gz|xz))?$/.exec(path);
  if (guidePath) {
    const accountOk = !path.startsWith('/xmltv.php') || url.searchParams.get('password') === 'demo';
    if (!accountOk) return send(401, 'text/plain', 'Unauthorized');
    if (url.searchParams.get('bomb') === '1') {
      return send(200, 'application/xml; charset=utf-8', entityBombGuide());
    }
    const options = {
      channels: path.startsWith('/xmltv.php') ? 200 : number('channels', 50),
      days: number('days', 7),
      targetBytes: number('mb', 0) * 1_000_000,
      ...(url.searchParams.has('premiere') ? { premiere: number('premiere', 0) } : {}),
    };
    // Packed by the suffix or ?compress=; the type says nothing, as with many providers.
    const compression = guidePath[1] ?? url.searchParams.get('compress') ?? '';
    if (compression === 'gz' || compression === 'gzip') {
      response.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      const gzip = createGzip({ level: 1 });
      gzip.pipe(response);
      return writeGuide(/** @type {any} */ (gzip), options);
    }
    if (compression === 'xz') {
      response.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      const xz = spawn('xz', ['-c', '-0', '-T1'], {
        stdio: ['pipe', 'pipe', 'ignore'],
      });
      xz.stdout.pipe(response);
      return writeGuide(/** @type {any} */ (xz.stdin), options);
    }
    response.writeHead(200, {
      'Content-Type': 'application/xml; charset=utf-8',
    });
    return writeGuide(response, options);
  }
  if (path === '/player_api.php') {
    const body = remembered(`${base}${path}${url.search}`, () =>
      JSON.stringify(playerApi(url, base)),
    );
    return send(200, 'application/json', body);
  }
  if (path.startsWith('/logos/')) return send(200, 'image/png', logo);
  if (path === '/catchup.m3u') {
    return send(200, 'audio/x-mpegurl', catchupPlaylist(base, number('channels', 8)));
  }
  const archived = await archiveRoute(
    url,
    base,
    (username, password) => username in accounts && password === 'demo',
  );
  if (archived) {
    response.setHeader('Cache-Control', 'no-cache');
    return send(archived.status, archived.type, archived.body);
  }
  if (path === '/headers.m3u') return send(200, 'audio/x-mpegurl', headersPlaylist(base));
  const streams = async (/** @type {string} */ streamPath, /** @type {string} */ streamBase) =>
    (await streamSwitches(streamPath, url.search, streamBase, epoch, streamRoute)) ??
    (await streamRoute(streamPath, streamBase, epoch));
  const hls =
    (await requestGuards(request, path, url.search, base, streams)) ?? (await streams(path, base));
  if (hls) {
    response.setHeader('Cache-Control', 'no-cache');
    return send(hls.status, hls.type, hls.body);
  }
  const country = /^\/countries\/([a-z]{2})\.m3u$/.exec(path);
  if (country) {
    const code = country[1] ?? '';
    if (!freeDirectory.includes(code)) return send(404, 'text/plain', 'Not Found');
    const offset = freeDirectory.indexOf(code) * 1000;
    const lines = ['#EXTM3U'];
    for (let index = 0; index < 5; index += 1) {
      const channel = demoChannel(offset + index);
      const group = index % 2 === 0 ? ` group-title="${channel.group.split('| ')[1]}"` : '';
      lines.push(
        `#EXTINF:-1 tvg-id="${channel.id}"${group},${code.toUpperCase()} ${channel.name.split('| ')[1]}`,
      );
      lines.push(`${base}/streams/${offset + index}/index.m3u8`);
    }
    return send(200, 'audio/x-mpegurl', lines.join('\n') + '\n');
  }

  // Faults.
  // accepted, never answered; the prefix form serves as a hanging Xtream Codes server's base URL
  if (path === '/fault/hang' || path.startsWith('/fault/hang/')) return;
  if (path === '/fault/stall') {
    response.writeHead(200, {
      'Content-Type': 'application/octet-stream',
      'Content-Length': 10_000_000,
    });
    response.write(Buffer.alloc(64 * 1024, 0x61));
    return; // and nothing more
  }
  const status = /^\/fault\/status\/(\d{3})$/.exec(path);
  if (status) return send(Number(status[1]), 'text/plain', `Status ${status[1]}`);
  // Prefixes, so a test can use them as an Xtream Codes server's base URL.
  if (path.startsWith('/fault/bad-json/') || path === '/fault/bad-json') {
    return send(200, 'application/json', '{"user_info": {"auth": 1,');
  }
  if (path.startsWith('/fault/no-user-info/')) return json({ server_info: { url: '127.0.0.1' } });
  // An Xtream Codes server whose stream list fails while its category list is still arriving.
  if (path.startsWith('/fault/half-broken/')) {
    const action = url.searchParams.get('action');
    if (action === 'get_live_streams') return send(503, 'text/plain', 'Service Unavailable');
    if (action !== 'get_live_categories') return json(playerApi(url, base));
    response.writeHead(200, { 'Content-Type': 'application/json' });
    response.write('[{"category_id": "1",');
    return; // and nothing more
  }
  const redirect = /^\/fault\/redirect\/(\d+)$/.exec(path);
  if (redirect) {
    const left = Number(redirect[1]);
    const target = url.searchParams.get('to') ?? '/playlist.m3u';
    const next =
      left <= 1 ? target : `/fault/redirect/${left - 1}?to=${encodeURIComponent(target)}`;
    response.writeHead(302, { Location: next });
    return response.end();
  }
  // A playlist that never ends, as fast as the client reads it.
  if (path.startsWith('/fault/endless')) {
    response.writeHead(200, { 'Content-Type': 'audio/x-mpegurl' });
    const block = Buffer.from('#EXTINF:-1,Endless\nhttp://127.0.0.1/endless.m3u8\n'.repeat(4096));
    const pump = () => {
      while (!response.destroyed) {
        if (!response.write(block)) return void response.once('drain', pump);
      }
    };
    response.write('#EXTM3U\n');
    return pump();
  }
  if (path === '/fault/no-content') {
    response.writeHead(204);
    return response.end();
  }
  if (path === '/fault/not-modified') {
    response.writeHead(304);
    return response.end();
  }
  if (path === '/echo') return json({ method: request.method, headers: request.rawHeaders });
  if (path === '/stats') return json(traffic);
  return send(404, 'text/plain', 'Not Found');
}

const playlistType = 'application/vnd.apple.mpegurl';

/**
 * Live streams: `/streams/<id>/index.m3u8` (and Xtream Codes' `/live/<user>/<password>/<id>.m3u8`)
 * is a master playlist whose renditions slide with the clock.
 * @param {string} path
 * @param {string} base
 * @param {number} epoch
 * @returns {Promise<{ status: number, type: string, body: string | Buffer } | undefined>}
 */
async function streamRoute(path, base, epoch) {
  const notFound = { status: 404, type: 'text/plain', body: 'Not Found' };
  const live = /^\/live\/([^/]+)\/([^/]+)\/(\d+)\.m3u8$/.exec(path);
  if (live) {
    const [, username = '', password = '', id = ''] = live;
    const account = /** @type {Record<string, unknown>} */ (accounts)[username];
    if (!account || password !== 'demo')
      return { status: 403, type: 'text/plain', body: 'Forbidden' };
    return {
      status: 200,
      type: playlistType,
      // Stream ids of the API are the channel's index plus 1000.
      body: masterPlaylist(`${base}/streams/${Math.max(0, Number(id) - 1000)}`),
    };
  }
  const master = /^\/streams\/(\d+|he-aac)\/index\.m3u8$/.exec(path);
  if (master) {
    const streamBase = `${base}/streams/${master[1]}`;
    const body =
      master[1] === 'he-aac'
        ? masterPlaylist(streamBase, [heAacRendition])
        : masterPlaylist(streamBase);
    return { status: 200, type: playlistType, body };
  }
  const media = /^\/streams\/[\w-]+\/([\w-]+)\.m3u8$/.exec(path);
  if (media) {
    const rendition = media[1] ?? '';
    if (!isRendition(rendition)) return notFound;
    return {
      status: 200,
      type: playlistType,
      body: mediaPlaylist(rendition, epoch, Date.now()),
    };
  }
  const part = /^\/streams\/[\w-]+\/([\w-]+)\/(\d+)\.ts$/.exec(path);
  if (!part) return path.startsWith('/streams/') ? notFound : undefined;
  try {
    const bytes = await segment(part[1] ?? '', Number(part[2]));
    return bytes ? { status: 200, type: 'video/mp2t', body: bytes } : notFound;
  } catch (error) {
    return {
      status: 503,
      type: 'text/plain',
      body: String(/** @type {Error} */ (error).message),
    };
  }
}

/** @param {string} base */
function describe(base) {
  return [
    'Velomir demo provider',
    `M3U playlist:        ${base}/playlist.m3u?channels=50 (guide: its x-tvg-url; &shift=1 shifts the first`,
    `                     two channels' guide times by -2 and +1.5 hours and adds a "+1" copy of the first)`,
    `Several guides:      ${base}/several-guides.m3u?channels=10 (one guide missing, one matched by name)`,
    `XMLTV guide:         ${base}/guide.xml?channels=50&days=7 (&mb=200 for a large one; .xml.gz or .xml.xz packed;`,
    `                     &bomb=1 an entity bomb; &premiere=<ms since the epoch> puts "${premiereTitle}" on the`,
    `                     first channel then)`,
    `Xtream Codes server: ${base} with demo/demo (200 channels), big/demo (50,000), expired/demo, refused/demo`,
    `Free directory:      ${base} (/countries/<code>.m3u for ${freeDirectory.join(', ')})`,
    `Archives:            the last ${archiveDays} days of every channel: Xtream Codes /timeshift/...; ` +
      `${base}/catchup.m3u?channels=8`,
    `                     has entries of each catch-up form (default, append, shift, flussonic)`,
    `Live streams:        ${base}/streams/<n>/index.m3u8 (HLS, three renditions; made by ffmpeg on first use);`,
    `                     ${base}/streams/he-aac/index.m3u8 signals HE-AAC audio (mp4a.40.5);`,
    `                     variants: /streams/{hevc,ac3,eac3,audio-only,he-aac-init,multi-audio,subtitles}/index.m3u8`,
    `Stream faults:       /fault/hls/<switch>/ before any stream address: segment-status/<code>/{once,always},`,
    `                     segment-stall/<ms>, playlist-freeze/<ms>, manifest-status/<code>/<n>, ends/<ms>,`,
    `                     html-manifest, html-segments; /requests?since=<ms> lists stream requests`,
    `Request headers:     ${base}/headers.m3u: streams under /guarded/user-agent/ or /guarded/referer/ that`,
    `                     answer 403 without the header, asked for by each playlist form;`,
    `                     /guarded/requests?since=<ms> lists what arrived`,
    `Faults:              /fault/hang(/), /fault/stall, /fault/status/<code>, /fault/bad-json, /fault/no-user-info/,`,
    `                     /fault/half-broken/, /fault/endless, /fault/redirect/<n>?to=<path>, /fault/no-content,`,
    `                     /fault/not-modified; ?delay=<ms> anywhere, or /delay/<ms>/ before any path`,
    `Updates:             ${base}/api/update (a test build's endpoint; with --update-binary, an update to 0.6.0;`,
    `                     /api/update/case/<name> switches to a refusal case, see updates.mjs)`,
    '',
  ].join('\n');
}

/**
 * Starts the provider on 127.0.0.1. With `update`, `/api/update` offers that executable restamped
 * as a newer version (updates.mjs).
 * @param {{ port?: number, lifetimeSeconds?: number, update?: import('./updates.mjs').UpdateOptions }} [options]
 */
export async function startDemoProvider({ port = 0, lifetimeSeconds = 0, update } = {}) {
  const updates = update ? createUpdateServer(update) : undefined;
  /** @type {Set<import('node:net').Socket>} */
  const sockets = new Set();
  /** @type {Traffic} */
  const traffic = { requests: 0, open: 0 };
  const epoch = Date.now();
  const server = createServer((request, response) => {
    // Lets a page fetch directly too, as a baseline beside the host's HTTP service.
    response.setHeader('Access-Control-Allow-Origin', '*');
    if (request.url !== '/stats') {
      traffic.requests += 1;
      traffic.open += 1;
      response.once('close', () => {
        traffic.open -= 1;
      });
    }
    route(request, response, base, traffic, epoch, updates).catch((error) => {
      if (!response.headersSent) response.writeHead(500, { 'Content-Type': 'text/plain' });
      response.end(String(error));
    });
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((done) => server.listen(port, '127.0.0.1', () => done(undefined)));
  const address = /** @type {import('node:net').AddressInfo} */ (server.address());
  const base = `http://127.0.0.1:${address.port}`;
  const close = () =>
    new Promise((done) => {
      for (const socket of sockets) socket.destroy();
      server.close(() => done(undefined));
    }).then(() => updates?.close());
  if (lifetimeSeconds > 0) setTimeout(() => void close(), lifetimeSeconds * 1000).unref();
  return { url: base, close, updates };
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const argument = (/** @type {string} */ name, /** @type {number} */ fallback) => {
    const at = process.argv.indexOf(name);
    return at === -1 ? fallback : Number(process.argv[at + 1]);
  };
  const text = (/** @type {string} */ name) => {
    const at = process.argv.indexOf(name);
    return at === -1 ? undefined : process.argv[at + 1];
  };
  const updateBinary = text('--update-binary');
  const signTool = text('--sign-tool');
  const provider = await startDemoProvider({
    port: argument('--port', 8700),
    // Stops by itself after an hour unless told otherwise; 0 keeps it running.
    lifetimeSeconds: argument('--lifetime', 3600),
    ...(updateBinary && signTool ? { update: { binary: updateBinary, signTool } } : {}),
  });
  process.stdout.write(describe(provider.url));
  const stop = () => void provider.close().then(() => process.exit(0));
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}
