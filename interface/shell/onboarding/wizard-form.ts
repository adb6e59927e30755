// What the user has typed into the wizard, and the connection record made from it. Every field is
// kept as typed, for every kind at once, so going back and forth between kinds loses nothing; the
// record is cleaned up only when it is built.
import {
  defaultConnectionNames,
  type Connection,
  type ConnectionType,
} from '../../sources/connection';
import { freeCountries, type FreeCountry } from '../../sources/free-source';
import { normaliseServerUrl } from '../../sources/xtream-source';

/** The wizard offers this many fallback servers; Settings can add more later. */
export const MAX_WIZARD_FALLBACKS = 2;

export interface WizardForm {
  kind: ConnectionType | null;
  accountName: string;
  server: string;
  fallbackServers: readonly string[];
  username: string;
  password: string;
  userAgent: string;
  playlistUrl: string;
  guideUrl: string;
  /** Country codes in the order they were picked. */
  countries: readonly string[];
}

export const emptyWizardForm: WizardForm = {
  kind: null,
  accountName: '',
  server: '',
  fallbackServers: [],
  username: '',
  password: '',
  userAgent: '',
  playlistUrl: '',
  guideUrl: '',
  countries: [],
};

// A server test is only good for the exact values it was made with.
const serverTestFields: readonly (keyof WizardForm)[] = [
  'server',
  'fallbackServers',
  'username',
  'password',
  'userAgent',
];

/** Whether this change makes an earlier server test meaningless. */
export function editInvalidatesServerTest(change: Partial<WizardForm>): boolean {
  return serverTestFields.some((field) => field in change);
}

/** Enough typed for the kind to be tried; values count as typed, spaces included. */
export function isCredentialsComplete(form: WizardForm): boolean {
  switch (form.kind) {
    case 'xtream':
      return form.server !== '' && form.username !== '' && form.password !== '';
    case 'm3u':
      return form.playlistUrl !== '';
    case 'free':
      return form.countries.length > 0;
    default:
      return false;
  }
}

export function toggleCountry(countries: readonly string[], code: string): string[] {
  return countries.includes(code)
    ? countries.filter((picked) => picked !== code)
    : [...countries, code];
}

/** The countries whose name holds the search text, in table order. */
export function matchingCountries(
  search: string,
  countries: readonly FreeCountry[] = freeCountries,
): FreeCountry[] {
  const needle = search.toLocaleLowerCase();
  return countries.filter((country) => country.name.toLocaleLowerCase().includes(needle));
}

export function selectedCountriesHint(count: number): string {
  return `${count} ${count === 1 ? 'country' : 'countries'} selected`;
}

export interface WizardConnectionIdentity {
  id: string;
  createdAt: number;
}

function newIdentity(): WizardConnectionIdentity {
  return { id: crypto.randomUUID(), createdAt: Date.now() };
}

const SCHEME = /^[a-z][a-z0-9+.-]*:\/\//i;

/**
 * A typed address, trimmed, with `http://` in front when it names no scheme: "lists.example/tv.m3u"
 * is meant as a web address, and the host would otherwise refuse it as one.
 */
export function completeWebAddress(text: string): string {
  const trimmed = text.trim();
  return trimmed === '' || SCHEME.test(trimmed) ? trimmed : `http://${trimmed}`;
}

function nameOr(accountName: string, kind: ConnectionType): string {
  const trimmed = accountName.trim();
  return trimmed === '' ? defaultConnectionNames[kind] : trimmed;
}

/** A new record on every call, so each try of a load is a connection of its own. */
export function buildWizardConnection(
  form: WizardForm,
  identity: WizardConnectionIdentity = newIdentity(),
): Connection {
  const { id, createdAt } = identity;
  switch (form.kind) {
    case 'xtream': {
      const fallbackServers = form.fallbackServers
        .map(normaliseServerUrl)
        .filter((server) => server !== '');
      const userAgent = form.userAgent.trim();
      return {
        id,
        type: 'xtream',
        name: nameOr(form.accountName, 'xtream'),
        createdAt,
        server: normaliseServerUrl(form.server),
        username: form.username.trim(),
        password: form.password.trim(),
        ...(fallbackServers.length > 0 ? { fallbackServers } : {}),
        ...(userAgent !== '' ? { userAgent } : {}),
      };
    }
    case 'm3u': {
      const epgUrl = completeWebAddress(form.guideUrl);
      return {
        id,
        type: 'm3u',
        name: nameOr(form.accountName, 'm3u'),
        createdAt,
        playlistUrl: completeWebAddress(form.playlistUrl),
        ...(epgUrl !== '' ? { epgUrl } : {}),
      };
    }
    case 'free':
      return {
        id,
        type: 'free',
        name: nameOr(form.accountName, 'free'),
        createdAt,
        countries: [...form.countries],
      };
    default:
      throw new Error('No connection type selected');
  }
}
