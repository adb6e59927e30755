import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../styles/velomir.css';
import { SplashScreen } from './SplashScreen';

const container = document.getElementById('root');
if (!container) throw new Error('index.html has no #root element');

createRoot(container).render(
  <StrictMode>
    <SplashScreen />
  </StrictMode>,
);
