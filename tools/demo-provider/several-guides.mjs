// A playlist that names several guides, as many providers' playlists do: the usual demo guide,
// one that is missing (404), and one whose channel ids differ from the playlist's tvg-ids while
// its display names match the channel names once country prefixes, quality markers, accents
// and letter case are set aside.
//
//   /several-guides.m3u?channels=N   the playlist (N demo channels, then the named channels)
//   /named-guide.xml                 the guide of the named channels, under ids of its own
//   /missing-guide.xml               404

const HOUR = 3_600_000;

/** The named channels: as the playlist spells them, and as the guide does. */
export const namedChannels = [
  {
    tvgId: 'nord.playlist',
    playlistName: 'UK: Télé Nord HD',
    guideId: 'tele-nord.guide',
    guideName: 'Tele Nord',
  },
  {
    tvgId: 'sud.playlist',
    playlistName: 'US| CANAL SUD FHD',
    guideId: 'canal-sud.guide',
    guideName: 'Canal Sud',
  },
  {
    tvgId: 'musica.playlist',
    playlistName: 'Música Uno 4K',
    guideId: 'musica-uno.guide',
    guideName: 'MUSICA UNO',
  },
];

/** @param {number} time */
function xmltvTime(time) {
  return `${new Date(time).toISOString().replace(/[-:T]/g, '').slice(0, 14)} +0000`;
}

/** @param {string} base @param {number} channels */
function playlist(base, channels) {
  const lines = [
    `#EXTM3U x-tvg-url="${base}/guide.xml?channels=${channels}, ${base}/missing-guide.xml?token=secret" ` +
      `url-tvg="${base}/named-guide.xml"`,
  ];
  for (let index = 0; index < channels; index += 1) {
    lines.push(
      `#EXTINF:-1 tvg-id="ch${index}.demo" group-title="Demo",Demo ${index + 1}`,
      `${base}/streams/${index}/index.m3u8`,
    );
  }
  for (const [index, channel] of namedChannels.entries()) {
    lines.push(
      `#EXTINF:-1 tvg-id="${channel.tvgId}" group-title="Named",${channel.playlistName}`,
      `${base}/streams/${channels + index}/index.m3u8`,
    );
  }
  return lines.join('\n') + '\n';
}

function namedGuide() {
  const start = Math.floor(Date.now() / HOUR) * HOUR - 6 * HOUR;
  const parts = [
    '<?xml version="1.0" encoding="UTF-8"?>\n<tv generator-info-name="velomir-demo">\n',
  ];
  for (const channel of namedChannels) {
    parts.push(
      `  <channel id="${channel.guideId}"><display-name>${channel.guideName}</display-name></channel>\n`,
    );
  }
  for (const channel of namedChannels) {
    for (let hour = 0; hour < 30; hour += 1) {
      const at = start + hour * HOUR;
      parts.push(
        `  <programme start="${xmltvTime(at)}" stop="${xmltvTime(at + HOUR)}" channel="${channel.guideId}">` +
          `<title>${channel.guideName} Hour ${hour}</title></programme>\n`,
      );
    }
  }
  parts.push('</tv>\n');
  return parts.join('');
}

/**
 * Answers the routes above; false for any other path.
 * @param {URL} url
 * @param {string} base
 * @param {(status: number, type: string, body: string) => void} send
 */
export function severalGuidesRoute(url, base, send) {
  switch (url.pathname) {
    case '/several-guides.m3u':
      send(200, 'audio/x-mpegurl', playlist(base, Number(url.searchParams.get('channels') ?? 10)));
      return true;
    case '/named-guide.xml':
      send(200, 'application/xml; charset=utf-8', namedGuide());
      return true;
    case '/missing-guide.xml':
      send(404, 'text/plain', 'Not Found');
      return true;
    default:
      return false;
  }
}
