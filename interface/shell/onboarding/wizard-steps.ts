// The wizard's steps and the fixed choices it offers. Both forms share the step names; the adding
// form skips the greeting and the appearance choices, which only make sense on a first start.
import type { ConnectionType } from '../../sources/connection';
import { Density } from '../../guide/density';

export const WizardStep = {
  welcome: 'welcome',
  type: 'type',
  credentials: 'credentials',
  theme: 'theme',
  loading: 'loading',
  done: 'done',
} as const;
export type WizardStep = (typeof WizardStep)[keyof typeof WizardStep];

export const firstUseSteps: readonly WizardStep[] = [
  WizardStep.welcome,
  WizardStep.type,
  WizardStep.credentials,
  WizardStep.theme,
  WizardStep.loading,
  WizardStep.done,
];

export const addingSteps: readonly WizardStep[] = [
  WizardStep.type,
  WizardStep.credentials,
  WizardStep.loading,
  WizardStep.done,
];

export function wizardSteps(isAddingConnection: boolean): readonly WizardStep[] {
  return isAddingConnection ? addingSteps : firstUseSteps;
}

/** The step Next leads to; the last step leads nowhere. */
export function stepAfter(steps: readonly WizardStep[], step: WizardStep): WizardStep | undefined {
  const index = steps.indexOf(step);
  return index === -1 ? undefined : steps[index + 1];
}

/** The step Back leads to. A failed load goes back to the fields that made it. */
export function stepBefore(steps: readonly WizardStep[], step: WizardStep): WizardStep | undefined {
  if (step === WizardStep.loading) return WizardStep.credentials;
  const index = steps.indexOf(step);
  return index <= 0 ? undefined : steps[index - 1];
}

/** One progress dot per step; reaching `done` needs no dot of its own. */
export function progressDotSteps(steps: readonly WizardStep[]): readonly WizardStep[] {
  return steps.filter((step) => step !== WizardStep.done);
}

export interface SourceKindCard {
  kind: ConnectionType;
  name: string;
  description: string;
  icon: string;
}

export const sourceKindCards: readonly SourceKindCard[] = [
  {
    kind: 'xtream',
    name: 'Xtream Codes',
    description: 'Connect with server URL, username, and password',
    icon: '📡',
  },
  {
    kind: 'm3u',
    name: 'M3U Playlist',
    description: 'Load channels from an M3U playlist URL',
    icon: '📋',
  },
  {
    kind: 'free',
    name: 'Free Channels',
    description: 'Browse free-to-air channels from around the world',
    icon: '🌍',
  },
];

export function sourceKindName(kind: ConnectionType): string {
  return sourceKindCards.find((card) => card.kind === kind)?.name ?? kind;
}

export interface DensityChoice {
  density: Density;
  label: string;
  description: string;
}

export const densityChoices: readonly DensityChoice[] = [
  { density: Density.spacious, label: 'Spacious', description: 'Larger rows, great for TV' },
  { density: Density.comfortable, label: 'Comfortable', description: 'Balanced default' },
  { density: Density.compact, label: 'Compact', description: 'Dense, more channels visible' },
];
