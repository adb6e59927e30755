import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../styles/velomir.css';
import '../styles/player.css';
import { productDependencies, readActiveGuideEarly } from './application-dependencies';
import { createApplicationController } from './application-root';
import { ApplicationRoot } from './ApplicationRoot';
import { SplashScreen } from './SplashScreen';
import { prepareFirstDraw, prepareStoredState } from './startup';

const container = document.getElementById('root');
if (!container) throw new Error('index.html has no #root element');

prepareFirstDraw();
readActiveGuideEarly();
const root = createRoot(container);
root.render(
  <StrictMode>
    <SplashScreen />
  </StrictMode>,
);

// The root starts (and may connect) only once the stored passwords are in memory; until then the
// splash screen stays, which is also the root's own first drawing.
void prepareStoredState()
  .catch((error: unknown) => {
    console.error('[Startup] Could not prepare the stored state:', error);
  })
  .then(() => {
    const controller = createApplicationController(productDependencies);
    root.render(
      <StrictMode>
        <ApplicationRoot controller={controller} />
      </StrictMode>,
    );
  });
