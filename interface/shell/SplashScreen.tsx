// First thing drawn while the app boots; it must not wait on anything but the icon itself.
import { useEffect, useState } from 'react';
import { GuideWarmup } from '../guide/GuideWarmup';
import { markFirstPaint } from './first-paint';

/** A quick connect never shows the way out; a slow one offers it after this long. */
export const CANCEL_OFFER_DELAY_MS = 2_000;

export interface SplashConnecting {
  /** The name the connection is listed under. */
  name: string;
  onCancel: () => void;
}

export interface SplashScreenProps {
  /** Given while a saved connection loads: after a moment the user may give up on it. */
  connecting?: SplashConnecting | undefined;
}

function CancelOffer({ name, onCancel }: SplashConnecting) {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => {
      setShown(true);
    }, CANCEL_OFFER_DELAY_MS);
    return () => {
      clearTimeout(timer);
    };
  }, []);
  if (!shown) return null;
  return (
    <div className="splash-connecting">
      <p className="splash-connecting-text" role="status">
        {`Connecting to ${name}…`}
      </p>
      <button type="button" className="splash-cancel" autoFocus onClick={onCancel}>
        Cancel
      </button>
    </div>
  );
}

export function SplashScreen({ connecting }: SplashScreenProps) {
  return (
    <div className="splash-screen">
      <img
        className="splash-icon"
        src="/velomir-icon.png"
        alt="Velomir"
        width={64}
        height={64}
        draggable={false}
        onLoad={markFirstPaint}
      />
      {connecting && <CancelOffer {...connecting} />}
      {connecting && <GuideWarmup />}
    </div>
  );
}
