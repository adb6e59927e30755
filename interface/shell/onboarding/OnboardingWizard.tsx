// The first-run wizard, and the shorter form of it that adds a further connection. It turns what
// the user types into a connection, loads it once so the user sees it work, and hands the result to
// the root, which saves it. The wizard itself stores only the theme and density choices.
import { useEffect, useRef, useState } from 'react';
import { getDensity, type Density } from '../../guide/density';
import type { GuideData } from '../../sources/channel';
import type { Connection } from '../../sources/connection';
import { passwordsKeptForThisRunOnly } from '../../sources/connection-passwords';
import type { StartFailure } from '../application-root';
import { markFirstPaint } from '../first-paint';
import { applyTheme, getSavedTheme } from '../themes';
import { CredentialsStep, type ServerTestState } from './CredentialsStep';
import { PersonalizeStep } from './PersonalizeStep';
import { guideProblemLine, runWizardLoad } from './run-wizard-load';
import { anyServerReachable, testWizardServers } from './test-wizard-servers';
import {
  editInvalidatesServerTest,
  emptyWizardForm,
  isCredentialsComplete,
  type WizardForm,
} from './wizard-form';
import {
  progressDotSteps,
  sourceKindCards,
  sourceKindName,
  stepAfter,
  stepBefore,
  WizardStep,
  wizardSteps,
} from './wizard-steps';

export interface OnboardingWizardProps {
  /** "Open Guide": the connection as its source left it and what was loaded for it. */
  onComplete: (connection: Connection, data: GuideData) => void;
  /** The adding form: no greeting, no appearance step, and Cancel in place of Back. */
  isAddingConnection: boolean;
  /** Given only in the adding form. */
  onCancel?: (() => void) | undefined;
  /** First-use form: the saved connection that failed to open at start, shown on the welcome. */
  startFailure?: StartFailure | null | undefined;
  /** "Try Again" beside "Get Started": connects to the saved connection again. */
  onRetry?: ((password?: string) => void) | undefined;
}

interface LoadedConnection {
  connection: Connection;
  data: GuideData;
  channelCount: number;
  guideProblem?: string | undefined;
}

interface StartFailureNoticeProps {
  failure: StartFailure;
  password: string;
  onPassword: (text: string) => void;
  onRetry: () => void;
}

function StartFailureNotice({ failure, password, onPassword, onRetry }: StartFailureNoticeProps) {
  return (
    <div className="onboarding-start-failure" role="alert">
      <p className="onboarding-start-failure-title">{`Could not open “${failure.connectionName}”`}</p>
      <p className="onboarding-start-failure-reason">{failure.reason}</p>
      {failure.needsPassword && (
        <input
          type="password"
          aria-label="Password"
          placeholder="Password"
          autoComplete="current-password"
          autoFocus
          value={password}
          onChange={(event) => {
            onPassword(event.target.value);
          }}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && password.trim() !== '') onRetry();
          }}
        />
      )}
    </div>
  );
}

const noServerTest: ServerTestState = { running: false, results: null };

function ProgressDots({ steps, current }: { steps: readonly WizardStep[]; current: WizardStep }) {
  const reached = steps.indexOf(current);
  const dots = progressDotSteps(steps);
  return (
    <ol className="onboarding-dots" aria-label="Progress">
      {dots.map((step, index) => (
        <li
          key={step}
          className={[
            'onboarding-dot',
            reached === -1 || index <= reached ? 'filled' : '',
            step === current ? 'current' : '',
          ].join(' ')}
          aria-current={step === current ? 'step' : undefined}
        />
      ))}
    </ol>
  );
}

export function OnboardingWizard({
  onComplete,
  isAddingConnection,
  onCancel,
  startFailure,
  onRetry,
}: OnboardingWizardProps) {
  const steps = wizardSteps(isAddingConnection);
  const [step, setStep] = useState<WizardStep>(steps[0] ?? WizardStep.type);
  const [form, setForm] = useState<WizardForm>(emptyWizardForm);
  const [countrySearch, setCountrySearch] = useState('');
  const [serverTest, setServerTest] = useState<ServerTestState>(noServerTest);
  const [theme, setTheme] = useState(getSavedTheme);
  const [density, setPickedDensity] = useState<Density>(getDensity);
  const [progressText, setProgressText] = useState('Connecting...');
  const [error, setError] = useState<string | null>(null);
  const [loaded, setLoaded] = useState<LoadedConnection | null>(null);
  const [passwordForThisRunOnly, setPasswordForThisRunOnly] = useState(false);
  const [retryPassword, setRetryPassword] = useState('');
  // A test still running when its fields change, or when the step is left, must not report; its
  // requests are cancelled, so a server that hangs holds nothing.
  const testGeneration = useRef(0);
  const testAbort = useRef<AbortController | null>(null);
  // The same for the load: "Cancel" drops it and cancels what it waits on.
  const loadGeneration = useRef(0);
  const loadAbort = useRef<AbortController | null>(null);

  useEffect(
    () => () => {
      testAbort.current?.abort();
      loadAbort.current?.abort();
    },
    [],
  );

  const discardServerTest = () => {
    testGeneration.current += 1;
    testAbort.current?.abort();
    testAbort.current = null;
    setServerTest(noServerTest);
  };

  const cancelLoad = () => {
    loadGeneration.current += 1;
    loadAbort.current?.abort();
    loadAbort.current = null;
  };

  const show = (next: WizardStep) => {
    if (step === WizardStep.credentials && next !== WizardStep.credentials) {
      setCountrySearch('');
      discardServerTest();
    }
    setStep(next);
  };

  const edit = (change: Partial<WizardForm>) => {
    setForm((old) => ({ ...old, ...change }));
    if (editInvalidatesServerTest(change)) discardServerTest();
  };

  const startLoad = async () => {
    show(WizardStep.loading);
    setError(null);
    setProgressText('Connecting...');
    setLoaded(null);
    setPasswordForThisRunOnly(false);
    cancelLoad();
    const generation = loadGeneration.current;
    const abort = new AbortController();
    loadAbort.current = abort;
    const outcome = await runWizardLoad(form, {
      onProgress: (text) => {
        if (generation === loadGeneration.current) setProgressText(text);
      },
      signal: abort.signal,
      ...(isAddingConnection ? {} : { appearance: { theme, density } }),
    });
    if (generation !== loadGeneration.current) return;
    loadAbort.current = null;
    if (!outcome.ok) {
      setError(outcome.error);
      return;
    }
    const { connection, data, channelCount, guideProblem } = outcome;
    setLoaded({ connection, data, channelCount, guideProblem });
    setStep(WizardStep.done);
    if (connection.type === 'xtream') {
      void passwordsKeptForThisRunOnly().then(setPasswordForThisRunOnly);
    }
  };

  const next = () => {
    const target = stepAfter(steps, step);
    if (target === WizardStep.loading) void startLoad();
    else if (target) show(target);
  };

  const back = () => {
    const target = stepBefore(steps, step);
    if (step === WizardStep.loading) {
      cancelLoad();
      setError(null);
    }
    if (target) show(target);
  };

  const runServerTest = async () => {
    discardServerTest();
    const generation = testGeneration.current;
    const abort = new AbortController();
    testAbort.current = abort;
    setServerTest({ running: true, results: null });
    const results = await testWizardServers(form, abort.signal);
    if (generation !== testGeneration.current) return;
    testAbort.current = null;
    setServerTest({ running: false, results });
  };

  const complete = isCredentialsComplete(form);
  const canTest = form.kind === 'xtream' && complete && !serverTest.running;
  const canContinue =
    complete &&
    (form.kind !== 'xtream' ||
      (!serverTest.running &&
        serverTest.results !== null &&
        anyServerReachable(serverTest.results)));

  let view;
  switch (step) {
    case WizardStep.welcome:
      view = (
        <div className="onboarding-step onboarding-centred">
          <img
            className="onboarding-icon"
            src="/velomir-icon.png"
            alt="Velomir"
            width={96}
            height={96}
            draggable={false}
            onLoad={markFirstPaint}
          />
          <h1 className="onboarding-title onboarding-welcome-title">Welcome to Velomir</h1>
          <p className="onboarding-subtitle">
            Your personal TV guide. Connect to your IPTV provider or browse free channels to get
            started.
          </p>
          {startFailure && (
            <StartFailureNotice
              failure={startFailure}
              password={retryPassword}
              onPassword={setRetryPassword}
              onRetry={() => onRetry?.(retryPassword.trim())}
            />
          )}
          <div className="onboarding-buttons">
            <button
              type="button"
              className={startFailure ? 'onboarding-secondary' : 'onboarding-primary'}
              autoFocus={!startFailure}
              onClick={next}
            >
              Get Started
            </button>
            {startFailure && (
              <button
                type="button"
                className="onboarding-primary"
                autoFocus={!startFailure.needsPassword}
                disabled={startFailure.needsPassword && retryPassword.trim() === ''}
                onClick={() => {
                  onRetry?.(startFailure.needsPassword ? retryPassword.trim() : undefined);
                }}
              >
                Try Again
              </button>
            )}
          </div>
        </div>
      );
      break;

    case WizardStep.type:
      view = (
        <div className="onboarding-step">
          <h1 className="onboarding-title">Choose your source</h1>
          <p className="onboarding-subtitle">How would you like to watch?</p>
          <div className="onboarding-kinds" role="group" aria-label="Source">
            {sourceKindCards.map((card, index) => (
              <button
                key={card.kind}
                type="button"
                className="onboarding-kind"
                aria-pressed={form.kind === card.kind}
                autoFocus={form.kind === null ? index === 0 : form.kind === card.kind}
                onClick={() => {
                  edit({ kind: card.kind });
                }}
              >
                <span className="onboarding-kind-icon" aria-hidden="true">
                  {card.icon}
                </span>
                <span className="onboarding-kind-text">
                  <span className="onboarding-kind-name">{card.name}</span>
                  <span className="onboarding-kind-description">{card.description}</span>
                </span>
              </button>
            ))}
          </div>
          <div className="onboarding-buttons">
            {isAddingConnection ? (
              <button type="button" className="onboarding-secondary" onClick={onCancel}>
                Cancel
              </button>
            ) : (
              <button type="button" className="onboarding-secondary" onClick={back}>
                Back
              </button>
            )}
            <button
              type="button"
              className="onboarding-primary"
              disabled={form.kind === null}
              onClick={next}
            >
              Next
            </button>
          </div>
        </div>
      );
      break;

    case WizardStep.credentials:
      view = form.kind && (
        <CredentialsStep
          kind={form.kind}
          form={form}
          onEdit={edit}
          search={countrySearch}
          onSearch={setCountrySearch}
          serverTest={serverTest}
          canTest={canTest}
          canContinue={canContinue}
          onTest={() => void runServerTest()}
          onBack={back}
          onNext={next}
        />
      );
      break;

    case WizardStep.theme:
      view = (
        <PersonalizeStep
          theme={theme}
          density={density}
          onPickTheme={(id) => {
            setTheme(id);
            applyTheme(id);
          }}
          onPickDensity={setPickedDensity}
          onBack={back}
          onNext={next}
        />
      );
      break;

    case WizardStep.loading:
      view =
        error === null ? (
          <div className="onboarding-step onboarding-centred">
            <div className="onboarding-spinner" aria-hidden="true" />
            <h1 className="onboarding-title">Setting things up</h1>
            <p className="onboarding-progress" role="status">
              {progressText}
            </p>
            <div className="onboarding-buttons">
              <button type="button" className="onboarding-secondary" onClick={back}>
                Cancel
              </button>
            </div>
          </div>
        ) : (
          <div className="onboarding-step onboarding-centred">
            <div className="onboarding-mark failed" aria-hidden="true">
              !
            </div>
            <h1 className="onboarding-title">Something went wrong</h1>
            <p className="onboarding-error" role="alert">
              {error}
            </p>
            <div className="onboarding-buttons">
              <button type="button" className="onboarding-secondary" onClick={back}>
                Go Back
              </button>
              <button
                type="button"
                className="onboarding-primary"
                autoFocus
                onClick={() => void startLoad()}
              >
                Try Again
              </button>
            </div>
          </div>
        );
      break;

    case WizardStep.done:
      view = loaded && form.kind && (
        <div className="onboarding-step onboarding-centred">
          <div className="onboarding-mark succeeded" aria-hidden="true">
            ✓
          </div>
          <h1 className="onboarding-title">You're all set!</h1>
          <p className="onboarding-subtitle">
            {loaded.channelCount.toLocaleString()} channels loaded from {sourceKindName(form.kind)}
          </p>
          {loaded.guideProblem !== undefined && (
            <p className="onboarding-warning" role="status">
              {guideProblemLine(loaded.guideProblem)}
            </p>
          )}
          {passwordForThisRunOnly && (
            <p className="onboarding-hint">
              No credential store is available, so your password is kept only until Velomir closes.
            </p>
          )}
          <div className="onboarding-buttons">
            <button
              type="button"
              className="onboarding-primary"
              autoFocus
              onClick={() => {
                onComplete(loaded.connection, loaded.data);
              }}
            >
              Open Guide
            </button>
          </div>
        </div>
      );
      break;
  }

  return (
    <div className="onboarding-wizard">
      <div className="onboarding-card">
        <ProgressDots steps={steps} current={step} />
        {view}
      </div>
    </div>
  );
}
