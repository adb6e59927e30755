// The root view: draws the screen of the current phase and hands the views the controller's
// handlers. All decisions live in application-root.ts.
import { useEffect } from 'react';
import { useStore } from 'zustand';
import { GuideScreen } from '../guide/GuideScreen';
import { ToastHost } from '../notifications/ToastHost';
import type { ApplicationController } from './application-root';
import { OnboardingWizard } from './onboarding/OnboardingWizard';
import { SplashScreen } from './SplashScreen';

export interface ApplicationRootProps {
  controller: ApplicationController;
}

export function ApplicationRoot({ controller }: ApplicationRootProps) {
  const phase = useStore(controller.state, (state) => state.phase);
  const isAddingConnection = useStore(controller.state, (state) => state.isAddingConnection);
  const guideStatus = useStore(controller.state, (state) => state.guideStatus);

  useEffect(() => {
    controller.start();
    return () => {
      controller.stop();
    };
  }, [controller]);

  switch (phase) {
    case 'splash':
    case 'loading':
      return <SplashScreen />;
    case 'onboarding':
      return (
        <OnboardingWizard
          // A fresh wizard each time the phase is entered: nothing typed survives it.
          key={isAddingConnection ? 'adding' : 'first-use'}
          isAddingConnection={isAddingConnection}
          onComplete={controller.completeOnboarding}
          onCancel={isAddingConnection ? controller.cancelAddConnection : undefined}
        />
      );
    case 'ready':
      return (
        <>
          <GuideScreen
            epgStatus={guideStatus}
            onPlay={controller.playChannel}
            onOpenSettings={controller.openSettings}
          />
          <ToastHost onPlay={controller.playChannel} onOpenSettings={controller.openSettings} />
        </>
      );
  }
}
