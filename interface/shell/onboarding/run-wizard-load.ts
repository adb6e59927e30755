// The wizard's one load: the connection is built, its channels are loaded and, where the source
// has one, its guide, so that the user sees the connection work before it is saved. Nothing is
// saved here; the caller hands the result on.
import { readCachedGuide } from '../../guide-data/guide-cache';
import { errorMessage } from '../../native/error-message';
import { setDensity, type Density } from '../../guide/density';
import type { GuideData, ProgressCallback } from '../../sources/channel';
import type { Connection } from '../../sources/connection';
import { loadChannels, loadGuide } from '../../sources/load-source';
import { applyTheme } from '../themes';
import { buildWizardConnection, type WizardForm } from './wizard-form';

export interface WizardAppearance {
  theme: string;
  density: Density;
}

export interface WizardLoadOptions {
  onProgress: ProgressCallback;
  /** Given in the first-use form only: applied and saved before loading. */
  appearance?: WizardAppearance;
  /** The user's way out: cancels whatever request is under way. */
  signal?: AbortSignal;
}

export type WizardLoadOutcome =
  | {
      ok: true;
      connection: Connection;
      data: GuideData;
      channelCount: number;
      /** Set when the connection has a guide and it failed or held no programme. */
      guideProblem?: string;
    }
  | { ok: false; error: string };

/** What the done screen says when the channels loaded but their guide did not. */
export function guideProblemLine(reason: string): string {
  return `Channels loaded; the guide could not be loaded: ${reason}`;
}

export const EMPTY_GUIDE_REASON = 'it lists no programmes';

/** Never fails: a failure comes back as the text to show. */
export async function runWizardLoad(
  form: WizardForm,
  { onProgress, appearance, signal }: WizardLoadOptions,
): Promise<WizardLoadOutcome> {
  if (appearance) {
    applyTheme(appearance.theme);
    setDensity(appearance.density);
  }

  let connection: Connection;
  let data: GuideData;
  try {
    const loaded = await loadChannels(buildWizardConnection(form), onProgress, signal);
    connection = loaded.activeConnection;
    data = { channels: loaded.data.channels, programs: loaded.data.programs };
    // The guide cached without a connection id, from before connections had their own.
    const cached = await readCachedGuide();
    if (cached && cached.size > 0) data = { ...data, programs: cached };
  } catch (error) {
    return { ok: false, error: errorMessage(error, 'Connection failed') };
  }

  // The channels work either way; the done screen says when their guide did not come with them.
  let guideProblem: string | undefined;
  try {
    // A guide that loaded replaces the old cached one even when it is empty: those programmes
    // may belong to another source.
    const programs = await loadGuide(connection, onProgress, undefined, signal);
    if (programs !== null) {
      data = { ...data, programs };
      if (programs.size === 0) guideProblem = EMPTY_GUIDE_REASON;
    }
  } catch (error) {
    console.warn('EPG fetch during onboarding failed:', error);
    guideProblem = errorMessage(error, 'the download failed');
  }

  return {
    ok: true,
    connection,
    data,
    channelCount: data.channels.length,
    ...(guideProblem === undefined ? {} : { guideProblem }),
  };
}
