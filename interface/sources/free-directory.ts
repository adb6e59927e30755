// Where the free channel directory lives. A build setting: release builds use the public
// directory, the end-to-end build points at the demo provider (see .env.e2e).
const publicDirectory = 'https://iptv-org.github.io/iptv';

const configured: unknown = import.meta.env.VITE_FREE_DIRECTORY_URL;

export const freeDirectoryUrl: string = (
  typeof configured === 'string' && configured !== '' ? configured : publicDirectory
).replace(/\/+$/, '');
