// The appearance step of a first start. A theme applies the moment it is picked, so the wizard
// recolours as a preview; the density is only marked here and applied when loading starts.
import type { Density } from '../../guide/density';
import { themeTable } from '../themes';
import { densityChoices } from './wizard-steps';

export interface PersonalizeStepProps {
  theme: string;
  density: Density;
  onPickTheme: (id: string) => void;
  onPickDensity: (density: Density) => void;
  onBack: () => void;
  onNext: () => void;
}

export function PersonalizeStep(props: PersonalizeStepProps) {
  const { theme, density, onPickTheme, onPickDensity, onBack, onNext } = props;
  return (
    <div className="onboarding-step">
      <h1 className="onboarding-title">Personalize</h1>
      <p className="onboarding-subtitle">Choose your look and feel</p>

      <h2 className="onboarding-section">Theme</h2>
      <div className="onboarding-swatches" role="group" aria-label="Theme">
        {themeTable.map((candidate) => {
          const picked = candidate.id === theme;
          const colours = candidate.variables;
          return (
            <button
              key={candidate.id}
              type="button"
              className="onboarding-swatch"
              aria-pressed={picked}
              autoFocus={picked}
              // Each swatch shows its own theme, whatever theme the page has.
              style={{
                background: colours['--epg-bg'],
                borderColor: picked ? colours['--epg-accent'] : colours['--epg-grid-line'],
                color: colours['--epg-text'],
              }}
              onClick={() => {
                onPickTheme(candidate.id);
              }}
            >
              <span
                className="onboarding-swatch-bar"
                aria-hidden="true"
                style={{ background: colours['--epg-accent'] }}
              />
              <span className="onboarding-swatch-name">{candidate.name}</span>
            </button>
          );
        })}
      </div>

      <h2 className="onboarding-section">Display Density</h2>
      <div className="onboarding-options" role="group" aria-label="Display Density">
        {densityChoices.map((choice) => (
          <button
            key={choice.density}
            type="button"
            className="onboarding-option"
            aria-pressed={choice.density === density}
            onClick={() => {
              onPickDensity(choice.density);
            }}
          >
            <span className="onboarding-option-label">{choice.label}</span>
            <span className="onboarding-option-description">{choice.description}</span>
          </button>
        ))}
      </div>

      <div className="onboarding-buttons">
        <button type="button" className="onboarding-secondary" onClick={onBack}>
          Back
        </button>
        <button type="button" className="onboarding-primary" onClick={onNext}>
          Next
        </button>
      </div>
    </div>
  );
}
