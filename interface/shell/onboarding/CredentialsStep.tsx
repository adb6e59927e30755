// The credentials step: the account name, the fields of the chosen kind and, for Xtream Codes, the
// server test whose success Next waits for. All values live in the wizard; this view only edits.
import { useEffect, useId, useRef, type KeyboardEvent, type ReactNode } from 'react';
import type { ConnectionType } from '../../sources/connection';
import {
  matchingCountries,
  MAX_WIZARD_FALLBACKS,
  selectedCountriesHint,
  toggleCountry,
  type WizardForm,
} from './wizard-form';
import { serverTestSummary, serverTestTone, type WizardServerTest } from './test-wizard-servers';

export interface ServerTestState {
  running: boolean;
  /** Set once a test made since the step was entered has finished. */
  results: readonly WizardServerTest[] | null;
}

interface StepTexts {
  title: string;
  subtitle: string;
  namePlaceholder: string;
}

const stepTexts: Readonly<Record<ConnectionType, StepTexts>> = {
  xtream: {
    title: 'Server Details',
    subtitle: 'Enter your Xtream Codes credentials',
    namePlaceholder: 'e.g. Strong 8k',
  },
  m3u: {
    title: 'Playlist URL',
    subtitle: 'Enter the URL of your M3U playlist',
    namePlaceholder: 'e.g. My Playlist',
  },
  free: {
    title: 'Choose Countries',
    subtitle: 'Select which countries to load channels from',
    namePlaceholder: 'e.g. Free TV',
  },
};

interface FieldProps {
  label: string;
  optional?: boolean;
  children: (id: string) => ReactNode;
}

function Field({ label, optional = false, children }: FieldProps) {
  const id = useId();
  return (
    <div className="onboarding-field">
      <label htmlFor={id}>
        {label}
        {optional && <span className="onboarding-optional"> (optional)</span>}
      </label>
      {children(id)}
    </div>
  );
}

interface XtreamFieldsProps {
  form: WizardForm;
  onEdit: (change: Partial<WizardForm>) => void;
}

function XtreamFields({ form, onEdit }: XtreamFieldsProps) {
  const fallbacks = form.fallbackServers;
  const editFallback = (index: number, text: string) => {
    onEdit({ fallbackServers: fallbacks.map((old, at) => (at === index ? text : old)) });
  };
  return (
    <>
      <Field label="Server URL">
        {(id) => (
          <input
            id={id}
            inputMode="url"
            autoFocus
            spellCheck={false}
            placeholder="http://provider.example.com:8080"
            value={form.server}
            onChange={(event) => {
              onEdit({ server: event.target.value });
            }}
          />
        )}
      </Field>
      {fallbacks.map((text, index) => (
        // Fallbacks have no identity but their place, which is also their label.
        <Field key={index} label={`Fallback URL ${index + 1}`}>
          {(id) => (
            <div className="onboarding-fallback-row">
              <input
                id={id}
                inputMode="url"
                spellCheck={false}
                placeholder="http://backup.example.com:8080"
                value={text}
                onChange={(event) => {
                  editFallback(index, event.target.value);
                }}
              />
              <button
                type="button"
                className="onboarding-remove"
                title="Remove"
                aria-label={`Remove fallback URL ${index + 1}`}
                onClick={() => {
                  onEdit({ fallbackServers: fallbacks.filter((_, at) => at !== index) });
                }}
              >
                ×
              </button>
            </div>
          )}
        </Field>
      ))}
      {fallbacks.length < MAX_WIZARD_FALLBACKS && (
        <button
          type="button"
          className="onboarding-link-button"
          onClick={() => {
            onEdit({ fallbackServers: [...fallbacks, ''] });
          }}
        >
          + Add fallback URL
        </button>
      )}
      {fallbacks.length > 0 && (
        <p className="onboarding-hint">
          Fallback servers are tried if the primary is unreachable. Add more later in Settings.
        </p>
      )}
      <Field label="Username">
        {(id) => (
          <input
            id={id}
            autoComplete="username"
            spellCheck={false}
            placeholder="Username"
            value={form.username}
            onChange={(event) => {
              onEdit({ username: event.target.value });
            }}
          />
        )}
      </Field>
      <Field label="Password">
        {(id) => (
          <input
            id={id}
            type="password"
            autoComplete="current-password"
            placeholder="Password"
            value={form.password}
            onChange={(event) => {
              onEdit({ password: event.target.value });
            }}
          />
        )}
      </Field>
      <Field label="User-Agent" optional>
        {(id) => (
          <input
            id={id}
            spellCheck={false}
            placeholder="Velomir"
            value={form.userAgent}
            onChange={(event) => {
              onEdit({ userAgent: event.target.value });
            }}
          />
        )}
      </Field>
    </>
  );
}

function M3uFields({ form, onEdit }: XtreamFieldsProps) {
  return (
    <>
      <Field label="Playlist URL">
        {(id) => (
          <input
            id={id}
            inputMode="url"
            autoFocus
            spellCheck={false}
            placeholder="https://example.com/playlist.m3u"
            value={form.playlistUrl}
            onChange={(event) => {
              onEdit({ playlistUrl: event.target.value });
            }}
          />
        )}
      </Field>
      <Field label="EPG / XMLTV URL" optional>
        {(id) => (
          <input
            id={id}
            inputMode="url"
            spellCheck={false}
            placeholder="https://example.com/epg.xml"
            value={form.guideUrl}
            onChange={(event) => {
              onEdit({ guideUrl: event.target.value });
            }}
          />
        )}
      </Field>
    </>
  );
}

interface CountryFieldsProps extends XtreamFieldsProps {
  search: string;
  onSearch: (text: string) => void;
}

function CountryFields({ form, onEdit, search, onSearch }: CountryFieldsProps) {
  const picked = form.countries;
  return (
    <>
      <input
        type="search"
        className="onboarding-search"
        autoFocus
        aria-label="Search countries"
        placeholder="Search countries..."
        value={search}
        onChange={(event) => {
          onSearch(event.target.value);
        }}
      />
      <div className="onboarding-countries" role="group" aria-label="Countries">
        {matchingCountries(search).map((country) => (
          <button
            key={country.code}
            type="button"
            className="onboarding-chip"
            aria-pressed={picked.includes(country.code)}
            onClick={() => {
              onEdit({ countries: toggleCountry(picked, country.code) });
            }}
          >
            <span aria-hidden="true">{country.flag}</span> {country.name}
          </button>
        ))}
      </div>
      {picked.length > 0 && (
        <p className="onboarding-hint">{selectedCountriesHint(picked.length)}</p>
      )}
    </>
  );
}

function ServerTestResults({ results }: { results: readonly WizardServerTest[] }) {
  const tone = serverTestTone(results);
  const summary = serverTestSummary(results);
  // On a short screen the results land below the fold of the card, under its buttons: bring them
  // into view, or the user presses Test Connection and sees nothing happen.
  const view = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const node = view.current;
    // The test DOM has no scrolling.
    if (node !== null && 'scrollIntoView' in node) node.scrollIntoView({ block: 'nearest' });
  }, [results]);
  return (
    <div ref={view} className={`onboarding-test-results ${tone}`} role="status">
      <ul>
        {results.map(({ label, result }) => (
          <li key={label} className={result.online ? 'online' : 'offline'}>
            <span className="onboarding-status-dot" aria-hidden="true" />
            <span className="onboarding-test-label">{label}</span>
            <span className="onboarding-test-detail">
              {result.online ? `${result.latencyMs}ms` : result.error}
            </span>
          </li>
        ))}
      </ul>
      {summary !== null && <p>{summary}</p>}
    </div>
  );
}

export interface CredentialsStepProps {
  kind: ConnectionType;
  form: WizardForm;
  onEdit: (change: Partial<WizardForm>) => void;
  search: string;
  onSearch: (text: string) => void;
  serverTest: ServerTestState;
  canTest: boolean;
  canContinue: boolean;
  onTest: () => void;
  onBack: () => void;
  onNext: () => void;
}

export function CredentialsStep(props: CredentialsStepProps) {
  const { kind, form, onEdit, serverTest, canTest, canContinue, onTest, onBack, onNext } = props;
  const texts = stepTexts[kind];

  // Enter in a field moves on when it can, and otherwise runs the test that would let it.
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'Enter' || event.nativeEvent.isComposing) return;
    if (!(event.target instanceof HTMLInputElement)) return;
    event.preventDefault();
    if (canContinue) onNext();
    else if (canTest) onTest();
  };

  return (
    <div className="onboarding-step" onKeyDown={onKeyDown}>
      <h1 className="onboarding-title">{texts.title}</h1>
      <p className="onboarding-subtitle">{texts.subtitle}</p>
      <Field label="Account Name" optional>
        {(id) => (
          <input
            id={id}
            placeholder={texts.namePlaceholder}
            value={form.accountName}
            onChange={(event) => {
              onEdit({ accountName: event.target.value });
            }}
          />
        )}
      </Field>
      {kind === 'xtream' && <XtreamFields form={form} onEdit={onEdit} />}
      {kind === 'm3u' && <M3uFields form={form} onEdit={onEdit} />}
      {kind === 'free' && (
        <CountryFields
          form={form}
          onEdit={onEdit}
          search={props.search}
          onSearch={props.onSearch}
        />
      )}
      {kind === 'xtream' && serverTest.results && (
        <ServerTestResults results={serverTest.results} />
      )}
      <div className="onboarding-buttons">
        {/* Never locked by a test: going back cancels one that hangs. */}
        <button type="button" className="onboarding-secondary" onClick={onBack}>
          Back
        </button>
        {kind === 'xtream' && (
          <button
            type="button"
            className="onboarding-secondary"
            disabled={!canTest}
            onClick={onTest}
          >
            {serverTest.running ? 'Testing...' : 'Test Connection'}
          </button>
        )}
        <button
          type="button"
          className="onboarding-primary"
          disabled={!canContinue}
          onClick={onNext}
        >
          Next
        </button>
      </div>
    </div>
  );
}
