// The wizard's one load: the connection is built, its channels are loaded and, where the source
// has one, its guide, so that the user sees the connection work before it is saved. Nothing is
// saved here; the caller hands the result on.
import { readCachedGuide } from '../../guide-data/guide-cache';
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
}

export type WizardLoadOutcome =
  | { ok: true; connection: Connection; data: GuideData; channelCount: number }
  | { ok: false; error: string };

function failureMessage(error: unknown): string {
  if (typeof error === 'string' && error !== '') return error;
  if (typeof error === 'object' && error !== null) {
    const { message } = error as { message?: unknown };
    if (typeof message === 'string' && message !== '') return message;
  }
  return 'Connection failed';
}

/** Never fails: a failure comes back as the text to show. */
export async function runWizardLoad(
  form: WizardForm,
  { onProgress, appearance }: WizardLoadOptions,
): Promise<WizardLoadOutcome> {
  if (appearance) {
    applyTheme(appearance.theme);
    setDensity(appearance.density);
  }

  let connection: Connection;
  let data: GuideData;
  try {
    const loaded = await loadChannels(buildWizardConnection(form), onProgress);
    connection = loaded.activeConnection;
    data = { channels: loaded.data.channels, programs: loaded.data.programs };
    // The guide cached without a connection id, from before connections had their own.
    const cached = await readCachedGuide();
    if (cached && cached.size > 0) data = { ...data, programs: cached };
  } catch (error) {
    return { ok: false, error: failureMessage(error) };
  }

  try {
    const programs = await loadGuide(connection, onProgress);
    if (programs && programs.size > 0) data = { ...data, programs };
  } catch (error) {
    // The channels work; the guide comes with the next refresh.
    console.warn('EPG fetch during onboarding failed:', error);
  }

  return { ok: true, connection, data, channelCount: data.channels.length };
}
