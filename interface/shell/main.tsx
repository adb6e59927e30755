import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../styles/velomir.css';
import { SplashScreen } from './SplashScreen';
import { prepareFirstDraw, prepareStoredState } from './startup';

const container = document.getElementById('root');
if (!container) throw new Error('index.html has no #root element');

prepareFirstDraw();
const root = createRoot(container);
root.render(
  <StrictMode>
    <SplashScreen />
  </StrictMode>,
);

void prepareStoredState().catch((error: unknown) => {
  console.error('[Startup] Could not prepare the stored state:', error);
});
