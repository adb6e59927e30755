// The root view: draws the screen of the current phase and hands the views the controller's
// handlers. All decisions live in application-root.ts.
import { useEffect, useState } from 'react';
import { useStore } from 'zustand';
import { useGuideStore } from '../catalog/use-guide-store';
import { ChannelInfoPanel } from '../guide/ChannelInfoPanel';
import { GuideScreen } from '../guide/GuideScreen';
import { QuickTune } from '../guide/QuickTune';
import type { Channel } from '../sources/channel';
import { ToastHost } from '../notifications/ToastHost';
import { PlayerScreen } from '../player/PlayerScreen';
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
  const infoChannel = useStore(controller.state, (state) => state.infoChannel);
  const connectingTo = useStore(controller.state, (state) => state.connectingTo);
  const startFailure = useStore(controller.state, (state) => state.startFailure);
  const playerTarget = useStore(controller.state, (state) => state.playerTarget);
  const playerIsFavorite = useGuideStore(
    (state) => playerTarget !== null && state.favorites.has(playerTarget.channelId),
  );

  useEffect(() => {
    controller.start();
    return () => {
      controller.stop();
    };
  }, [controller]);

  switch (phase) {
    case 'splash':
      return <SplashScreen />;
    case 'loading':
      return (
        <SplashScreen
          connecting={
            connectingTo === null
              ? undefined
              : { name: connectingTo, onCancel: controller.cancelConnect }
          }
        />
      );
    case 'onboarding':
      return (
        <OnboardingWizard
          // A fresh wizard each time the phase is entered: nothing typed survives it.
          key={isAddingConnection ? 'adding' : 'first-use'}
          isAddingConnection={isAddingConnection}
          onComplete={controller.completeOnboarding}
          onCancel={isAddingConnection ? controller.cancelAddConnection : undefined}
          startFailure={isAddingConnection ? null : startFailure}
          onRetry={controller.retryConnect}
        />
      );
    case 'ready':
      return (
        <>
          <GuideScreen epgStatus={guideStatus} onPlay={controller.playChannel} />
          {playerTarget !== null ? (
            <PlayerScreen
              url={playerTarget.url}
              channelName={playerTarget.channelName}
              channelId={playerTarget.channelId}
              onClose={controller.closePlayer}
              onSwitchChannel={controller.switchChannel}
              isFavorite={playerIsFavorite}
              onToggleFavorite={controller.toggleFavoriteOfPlayer}
              onChannelInfo={controller.showChannelInfo}
              QuickTune={QuickTune}
            />
          ) : null}
          {infoChannel !== null && (
            <PlayerChannelInfo channel={infoChannel} controller={controller} />
          )}
          <ToastHost onPlay={controller.playChannel} onOpenSettings={controller.openSettings} />
        </>
      );
  }
}

// The channel info panel the player opens over itself: the exact time of drawing as "now", and
// the keyboard back to the player when it closes.
function PlayerChannelInfo({
  channel,
  controller,
}: {
  channel: Channel;
  controller: ApplicationController;
}) {
  const programsByChannel = useGuideStore((state) => state.programsByChannel);
  const isFavorite = useGuideStore((state) => state.favorites.has(channel.id));
  const toggleFavorite = useGuideStore((state) => state.toggleFavorite);
  // The time the panel opened: over the player there is no minute clock to follow.
  const [now] = useState(Date.now);
  return (
    <ChannelInfoPanel
      channel={channel}
      programsByChannel={programsByChannel}
      now={now}
      onClose={controller.closeChannelInfo}
      {...(channel.streamUrl !== ''
        ? {
            onPlay: () => {
              controller.playChannel(channel.streamUrl, channel.name, channel.id);
              controller.closeChannelInfo();
            },
          }
        : {})}
      isFavorite={isFavorite}
      onToggleFavorite={() => {
        toggleFavorite(channel.id);
      }}
    />
  );
}
