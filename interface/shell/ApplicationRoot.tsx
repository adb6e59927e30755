// The root view: draws the screen of the current phase and hands the views the controller's
// handlers. All decisions live in application-root.ts.
import { lazy, Suspense, useEffect, useState } from 'react';
import { useStore } from 'zustand';
import { useGuideStore } from '../catalog/use-guide-store';
import { ChannelInfoPanel } from '../guide/ChannelInfoPanel';
import { GuideScreen } from '../guide/GuideScreen';
import { QuickTune } from '../guide/QuickTune';
import type { Channel } from '../sources/channel';
import { ToastHost } from '../notifications/ToastHost';
import { SettingsPanel } from '../settings/SettingsPanel';
import { settingsTabOf, type SettingsTab } from '../settings/settings-tabs';
import { openSettingsEvent, type ApplicationController } from './application-root';
import { OnboardingWizard } from './onboarding/OnboardingWizard';
import { SplashScreen } from './SplashScreen';

// The player and its HLS engine are half of the page's script: they load when a channel is first
// played, or a few seconds after the guide is drawn, not before the guide's first screen.
const loadPlayerScreen = () => import('../player/PlayerScreen');
const PlayerScreen = lazy(async () => ({ default: (await loadPlayerScreen()).PlayerScreen }));
export const playerPreloadDelayMs = 3_000;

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
  // The settings panel's tab while it is open. Every opener (the guide's button and key, the
  // bell, a toast) sends the same document event.
  const [settingsTab, setSettingsTab] = useState<SettingsTab | null>(null);
  // A density change redraws the guide, which reads the level as it draws.
  const [, setDensity] = useState<string>('');

  useEffect(() => {
    const onOpenSettings = (event: Event) => {
      const detail = (event as CustomEvent<unknown>).detail;
      const tab =
        typeof detail === 'object' && detail !== null
          ? (detail as { tab?: unknown }).tab
          : undefined;
      setSettingsTab(settingsTabOf(tab));
    };
    document.addEventListener(openSettingsEvent, onOpenSettings);
    return () => {
      document.removeEventListener(openSettingsEvent, onOpenSettings);
    };
  }, []);

  const guideShown = phase === 'ready';
  useEffect(() => {
    if (!guideShown) return;
    const timer = setTimeout(() => {
      void loadPlayerScreen().catch(() => undefined);
    }, playerPreloadDelayMs);
    return () => {
      clearTimeout(timer);
    };
  }, [guideShown]);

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
          <GuideScreen
            epgStatus={guideStatus}
            onPlay={controller.playChannel}
            onPlayRecording={controller.playRecording}
          />
          {playerTarget !== null ? (
            <Suspense fallback={<div className="player-placeholder" />}>
              <PlayerScreen
                url={playerTarget.url}
                requestHeaders={playerTarget.requestHeaders}
                channelName={playerTarget.channelName}
                channelId={playerTarget.channelId}
                recording={playerTarget.recording}
                onWatchLive={controller.watchLive}
                onPlayRecording={controller.playRecording}
                onClose={controller.closePlayer}
                onSwitchChannel={controller.switchChannel}
                isFavorite={playerIsFavorite}
                onToggleFavorite={controller.toggleFavoriteOfPlayer}
                onChannelInfo={controller.showChannelInfo}
                QuickTune={QuickTune}
              />
            </Suspense>
          ) : null}
          {infoChannel !== null && (
            <PlayerChannelInfo channel={infoChannel} controller={controller} />
          )}
          {settingsTab !== null && (
            <SettingsPanel
              // Each opening starts afresh.
              key={settingsTab}
              defaultTab={settingsTab}
              onClose={() => {
                setSettingsTab(null);
              }}
              onDensityChange={setDensity}
              onSwitchAccount={controller.switchAccount}
              onAddConnection={controller.addConnection}
              onRemoveConnection={controller.removeConnection}
            />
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
