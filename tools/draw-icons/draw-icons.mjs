#!/usr/bin/env node
// Draws Velomir's icons and writes them where the build and the bundlers pick them up.
// The outputs are committed, so only whoever changes the artwork needs ImageMagick:
//   node tools/draw-icons/draw-icons.mjs        (from the repository root)
// CONVERT=/path/to/convert overrides the ImageMagick binary (default /usr/bin/convert, since some
// machines put a look-alike earlier in PATH).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const publicDir = join(root, 'interface/public');
const bundleDir = join(root, 'icons');
const convert = process.env.CONVERT ?? '/usr/bin/convert';

const ACCENT = '#3b82f6';
const MASTER = 1024;

function run(...args) {
  execFileSync(convert, args, { stdio: ['ignore', 'inherit', 'inherit'] });
}

// PNGs without timestamps or comments, so redrawing unchanged artwork changes no bytes.
const pngOptions = ['-strip', '-define', 'png:exclude-chunks=date,time,tEXt,zTXt,iTXt'];

// ---- the app icon ----------------------------------------------------------------------------
// A blue tile with a play triangle over two rows of guide blocks; the bright block is "on now".

function drawMaster(file) {
  const inset = 64;
  const radius = 184;
  const bars = [
    // [x0, y0, x1, y1, opacity]
    [216, 668, 448, 724, 0.92],
    [472, 668, 808, 724, 0.38],
    [216, 756, 576, 812, 0.38],
    [600, 756, 808, 812, 0.38],
  ];
  const draw = [
    `fill ${ACCENT} roundrectangle ${inset},${inset} ${MASTER - inset - 1},${MASTER - inset - 1} ${radius},${radius}`,
    ...bars.map(
      ([x0, y0, x1, y1, a]) =>
        `fill rgba(255,255,255,${a}) roundrectangle ${x0},${y0} ${x1},${y1} 22,22`,
    ),
    `fill white stroke white stroke-width 36 stroke-linejoin round polygon 420,232 420,560 704,396`,
  ];
  run(
    '-size',
    `${MASTER}x${MASTER}`,
    'xc:none',
    ...draw.flatMap((d) => ['-draw', d]),
    `PNG32:${file}`,
  );
}

function resize(master, size, file) {
  run(master, '-filter', 'Lanczos', '-resize', `${size}x${size}`, ...pngOptions, `PNG32:${file}`);
}

// icns: 'icns', total length, then per image: type, entry length (header included), PNG bytes.
function writeIcns(file, entries) {
  const chunks = entries.map(([type, png]) => {
    const header = Buffer.alloc(8);
    header.write(type, 0, 'ascii');
    header.writeUInt32BE(png.length + 8, 4);
    return Buffer.concat([header, png]);
  });
  const header = Buffer.alloc(8);
  header.write('icns', 0, 'ascii');
  header.writeUInt32BE(8 + chunks.reduce((sum, c) => sum + c.length, 0), 4);
  writeFileSync(file, Buffer.concat([header, ...chunks]));
}

// ---- the view icons --------------------------------------------------------------------------
// 24 × 24 line icons in currentColor, so CSS colours them.

const n = (value) => Number(value.toFixed(2));

function starPoints(outer, inner) {
  const points = [];
  for (let i = 0; i < 10; i += 1) {
    const r = i % 2 === 0 ? outer : inner;
    const angle = -Math.PI / 2 + (i * Math.PI) / 5;
    points.push(`${n(12 + r * Math.cos(angle))},${n(12.8 + r * Math.sin(angle))}`);
  }
  return points.join(' ');
}

function gearPath(teeth, outer, inner) {
  const step = (2 * Math.PI) / teeth;
  const at = (r, a) => `${n(12 + r * Math.cos(a))} ${n(12 + r * Math.sin(a))}`;
  let d = '';
  for (let i = 0; i < teeth; i += 1) {
    const a = i * step;
    // Each tooth: a flat top a little narrower than its base.
    d += `${i === 0 ? 'M' : 'L'}${at(inner, a - step * 0.3)} L${at(outer, a - step * 0.17)} `;
    d += `L${at(outer, a + step * 0.17)} L${at(inner, a + step * 0.3)} `;
  }
  return `${d.trim()} Z`;
}

const line =
  'fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"';

const symbols = {
  play: `<path fill="currentColor" d="M7.5 5.2v13.6a1.2 1.2 0 0 0 1.84 1l10.4-6.8a1.2 1.2 0 0 0 0-2L9.34 4.2a1.2 1.2 0 0 0-1.84 1z"/>`,
  star: `<polygon ${line} points="${starPoints(9.6, 4.2)}"/>`,
  'star-filled': `<polygon fill="currentColor" stroke="currentColor" stroke-width="2" stroke-linejoin="round" points="${starPoints(9.6, 4.2)}"/>`,
  bell: `<g ${line}><path d="M6 16.5V11a6 6 0 0 1 12 0v5.5l1.6 2H4.4z"/><path d="M10 21a2.2 2.2 0 0 0 4 0"/></g>`,
  search: `<g ${line}><circle cx="10.5" cy="10.5" r="6.5"/><path d="M15.4 15.4l5.1 5.1"/></g>`,
  settings: `<g ${line}><path d="${gearPath(8, 10, 7.4)}"/><circle cx="12" cy="12" r="3"/></g>`,
  fullscreen: `<path ${line} d="M4 9V4h5M15 4h5v5M20 15v5h-5M9 20H4v-5"/>`,
  'fullscreen-exit': `<path ${line} d="M9 4v5H4M20 9h-5V4M15 20v-5h5M4 15h5v5"/>`,
  close: `<path ${line} d="M6 6l12 12M18 6L6 18"/>`,
  'chevron-left': `<path ${line} d="M15 5l-7 7 7 7"/>`,
  'chevron-right': `<path ${line} d="M9 5l7 7-7 7"/>`,
  info: `<g ${line}><circle cx="12" cy="12" r="9.5"/><path d="M12 11v6"/></g><circle fill="currentColor" cx="12" cy="7.6" r="1.25"/>`,
};

function sprite() {
  const body = Object.entries(symbols)
    .map(([id, content]) => `  <symbol id="${id}" viewBox="0 0 24 24">${content}</symbol>`)
    .join('\n');
  return `<svg xmlns="http://www.w3.org/2000/svg">\n${body}\n</svg>\n`;
}

// ---- write everything ------------------------------------------------------------------------

const work = mkdtempSync(join(tmpdir(), 'velomir-icons-'));
try {
  mkdirSync(publicDir, { recursive: true });
  mkdirSync(bundleDir, { recursive: true });
  const master = join(work, 'master.png');
  drawMaster(master);

  const sized = {};
  for (const size of [512, 256, 128, 64, 32]) {
    sized[size] = join(work, `${size}.png`);
    resize(master, size, sized[size]);
  }

  const copy = (from, to) => writeFileSync(to, readFileSync(from));
  copy(sized[64], join(publicDir, 'favicon.png'));
  copy(sized[256], join(publicDir, 'velomir-icon.png'));
  copy(sized[32], join(bundleDir, '32x32.png'));
  copy(sized[128], join(bundleDir, '128x128.png'));
  copy(sized[256], join(bundleDir, '128x128@2x.png'));

  run(
    master,
    '-filter',
    'Lanczos',
    '-define',
    'icon:auto-resize=256,128,64,48,32,16',
    '-strip',
    join(bundleDir, 'icon.ico'),
  );

  writeIcns(join(bundleDir, 'icon.icns'), [
    ['ic07', readFileSync(sized[128])],
    ['ic08', readFileSync(sized[256])],
    ['ic09', readFileSync(sized[512])],
  ]);

  writeFileSync(join(publicDir, 'icons.svg'), sprite());
} finally {
  rmSync(work, { recursive: true, force: true });
}
console.log(`icons written to ${publicDir} and ${bundleDir}`);
