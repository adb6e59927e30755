// The full-window player over the guide. One playback controller lives as long as the screen and
// makes a new build for every channel it is given; the screen draws what the controller publishes
// and hosts the now/next bar, the mini guide, the stream settings panel and the Quick Tune slot.
//
// Keys: the overlay root handles its own and its children's key presses (playerKeyAction). An open
// surface handles the keys it uses and stops them; what it lets through, the root ignores, except
// Ctrl+Space and Escape.
import {
  useCallback,
  useEffect,
  useRef,
  useState,
  useSyncExternalStore,
  type ComponentType,
  type KeyboardEvent,
} from 'react';
import { displayName } from '../catalog/channel-names';
import { useGuideStore } from '../catalog/use-guide-store';
import {
  getFullscreen,
  setWindowFullscreen,
  subscribeFullscreen,
  toggleFullscreen,
} from '../shell/fullscreen';
import type { Program } from '../guide-data/program';
import type { Channel } from '../sources/channel';
import type { RequestHeaders } from '../sources/request-headers';
import { adjacentChannel, canSwitchTo } from './channel-zapping';
import { MiniGuide } from './MiniGuide';
import { NowNextBar } from './NowNextBar';
import { PlayerSettingsPanel } from './PlayerSettingsPanel';
import { escapeStep, PlayerKeyAction, playerKeyAction, seekStepSeconds } from './player-keys';
import { RecordingBar, type RecordingProgramme } from './RecordingBar';
import {
  createPlaybackController,
  type CreatePlayerController,
  type PlayerController,
} from './use-playback-controller';

export const headerHideMs = 3000;
export const nowNextHideMs = 5000;

/** What the player gives the Quick Tune it hosts. */
export interface QuickTuneSlotProps {
  visible: boolean;
  onChannelSelect: (channel: Channel) => void;
  onClose: () => void;
}

export interface PlayerScreenProps {
  url: string;
  /** The headers the channel's provider asks for on its stream requests. */
  requestHeaders?: RequestHeaders | undefined;
  /** The raw channel name. */
  channelName: string;
  channelId: string;
  /** Set when `url` plays this programme from the channel's archive. */
  recording?: RecordingProgramme | undefined;
  /** Leaves the recording for the channel's live stream. */
  onWatchLive?: (() => void) | undefined;
  /** A past programme chosen in the mini guide, to be played from the archive. */
  onPlayRecording?: ((channel: Channel, program: Program) => void) | undefined;
  onClose: () => void;
  onSwitchChannel: (channel: Channel) => void;
  isFavorite: boolean;
  onToggleFavorite?: (() => void) | undefined;
  onChannelInfo?: (() => void) | undefined;
  /** Quick Tune; without it Ctrl+Space and / open nothing. */
  QuickTune?: ComponentType<QuickTuneSlotProps> | undefined;
  /** The playback controller; the product's own unless a test gives another. */
  createController?: CreatePlayerController | undefined;
}

type Timer = ReturnType<typeof setTimeout>;

function nextFrame(action: () => void): void {
  requestAnimationFrame(action);
}

function FullscreenIcon({ inward }: { inward: boolean }) {
  // Four corner arrows: pointing out of the frame to enter full screen, into it to leave.
  const paths = inward
    ? ['M9 4v5H4', 'M15 4v5h5', 'M9 20v-5H4', 'M15 20v-5h5']
    : ['M4 9V4h5', 'M20 9V4h-5', 'M4 15v5h5', 'M20 15v5h-5'];
  return (
    <svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true" focusable="false">
      {paths.map((path) => (
        <path key={path} d={path} fill="none" stroke="currentColor" strokeWidth="2" />
      ))}
    </svg>
  );
}

export function PlayerScreen({
  url,
  requestHeaders,
  channelName,
  channelId,
  recording,
  onWatchLive,
  onPlayRecording,
  onClose,
  onSwitchChannel,
  isFavorite,
  onToggleFavorite,
  onChannelInfo,
  QuickTune,
  createController = createPlaybackController,
}: PlayerScreenProps) {
  const [controller] = useState<PlayerController>(() => createController(url, requestHeaders));
  const playback = useSyncExternalStore(controller.subscribe, controller.getSnapshot);
  const videoRef = useRef<HTMLVideoElement>(null);
  const rootRef = useRef<HTMLDivElement>(null);

  const allChannels = useGuideStore((state) => state.allChannels);
  const channels = useGuideStore((state) => state.channels);
  const currentChannel = allChannels.find(({ id }) => id === channelId);

  const [headerVisible, setHeaderVisible] = useState(true);
  const [nowNextVisible, setNowNextVisible] = useState(true);
  const [miniGuideOpen, setMiniGuideOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [quickTuneOpen, setQuickTuneOpen] = useState(false);
  const [isFullscreen, setIsFullscreen] = useState(getFullscreen);
  const [previousChannel, setPreviousChannel] = useState<Channel | null>(null);
  const headerTimer = useRef<Timer | undefined>(undefined);
  const nowNextTimer = useRef<Timer | undefined>(undefined);

  // The controller follows the channel; it is built once and disposed with the screen.
  useEffect(() => {
    controller.setUrl(url, requestHeaders);
  }, [controller, url, requestHeaders]);
  useEffect(() => {
    controller.setVideoElement(videoRef.current);
    controller.start();
    return () => {
      controller.dispose();
    };
  }, [controller]);

  // The timers only hide; showing is done where the event happens.
  const restartHeaderTimer = useCallback(() => {
    clearTimeout(headerTimer.current);
    headerTimer.current = setTimeout(() => {
      setHeaderVisible(false);
    }, headerHideMs);
  }, []);
  const restartNowNextTimer = useCallback(() => {
    clearTimeout(nowNextTimer.current);
    nowNextTimer.current = setTimeout(() => {
      setNowNextVisible(false);
    }, nowNextHideMs);
  }, []);
  const showHeader = useCallback(() => {
    setHeaderVisible(true);
    restartHeaderTimer();
  }, [restartHeaderTimer]);
  const showNowNext = useCallback(() => {
    setNowNextVisible(true);
    restartNowNextTimer();
  }, [restartNowNextTimer]);

  useEffect(() => {
    restartHeaderTimer();
    rootRef.current?.focus({ preventScroll: true });
    const unsubscribe = subscribeFullscreen(setIsFullscreen);
    return () => {
      clearTimeout(headerTimer.current);
      clearTimeout(nowNextTimer.current);
      unsubscribe();
    };
  }, [restartHeaderTimer]);

  // Every channel change shows the now/next bar, whichever surface made it.
  const [nowNextChannel, setNowNextChannel] = useState(channelId);
  if (nowNextChannel !== channelId) {
    setNowNextChannel(channelId);
    setNowNextVisible(true);
  }
  useEffect(() => {
    restartNowNextTimer();
  }, [channelId, restartNowNextTimer]);

  // Focus moves to the root before a surface goes, so it never falls to the page while the
  // surface unmounts, and again on the next frame, after the surface is gone.
  const focusRoot = useCallback(() => {
    rootRef.current?.focus({ preventScroll: true });
    nextFrame(() => {
      rootRef.current?.focus({ preventScroll: true });
    });
  }, []);

  const switchToChannel = useCallback(
    (channel: Channel) => {
      if (!canSwitchTo(channel, channelId)) return;
      if (currentChannel !== undefined) setPreviousChannel(currentChannel);
      onSwitchChannel(channel);
    },
    [channelId, currentChannel, onSwitchChannel],
  );

  const switchToPreviousChannel = () => {
    if (previousChannel === null || !canSwitchTo(previousChannel, channelId)) return;
    if (currentChannel !== undefined) setPreviousChannel(currentChannel);
    onSwitchChannel(previousChannel);
  };

  const zap = (direction: 'up' | 'down') => {
    const target = adjacentChannel(channels, channelId, direction);
    if (target !== undefined) switchToChannel(target);
  };

  const openQuickTune = () => {
    if (QuickTune !== undefined) setQuickTuneOpen(true);
  };
  const closeQuickTune = useCallback(() => {
    focusRoot();
    setQuickTuneOpen(false);
  }, [focusRoot]);
  const closeMiniGuide = useCallback(() => {
    focusRoot();
    setMiniGuideOpen(false);
  }, [focusRoot]);
  const closeSettings = useCallback(() => {
    focusRoot();
    setSettingsOpen(false);
  }, [focusRoot]);
  const chooseFromMiniGuide = useCallback(
    (channel: Channel) => {
      closeMiniGuide();
      switchToChannel(channel);
    },
    [closeMiniGuide, switchToChannel],
  );
  const chooseRecordingFromMiniGuide = useCallback(
    (channel: Channel, program: Program) => {
      closeMiniGuide();
      if (channel.id !== channelId && currentChannel !== undefined)
        setPreviousChannel(currentChannel);
      onPlayRecording?.(channel, program);
    },
    [closeMiniGuide, channelId, currentChannel, onPlayRecording],
  );
  const chooseFromQuickTune = useCallback(
    (channel: Channel) => {
      closeQuickTune();
      switchToChannel(channel);
    },
    [closeQuickTune, switchToChannel],
  );

  const handleKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const surfaceOpen = quickTuneOpen || miniGuideOpen || settingsOpen;
    const action = playerKeyAction(event, surfaceOpen, recording !== undefined);
    if (action === PlayerKeyAction.mediaKey || action === PlayerKeyAction.none) return;
    event.preventDefault();
    switch (action) {
      case PlayerKeyAction.quickTune:
        event.stopPropagation();
        openQuickTune();
        return;
      case PlayerKeyAction.escape: {
        event.stopPropagation();
        const step = escapeStep({
          quickTune: quickTuneOpen,
          settings: settingsOpen,
          miniGuide: miniGuideOpen,
          fullscreen: isFullscreen,
        });
        if (step === 'closeQuickTune') closeQuickTune();
        else if (step === 'closeSettings') closeSettings();
        else if (step === 'closeMiniGuide') closeMiniGuide();
        else if (step === 'leaveFullscreen') void setWindowFullscreen(false);
        else onClose();
        return;
      }
      case PlayerKeyAction.toggleFullscreen:
        void toggleFullscreen();
        return;
      case PlayerKeyAction.openMiniGuide:
        setMiniGuideOpen(true);
        showHeader();
        return;
      case PlayerKeyAction.channelUp:
        zap('up');
        return;
      case PlayerKeyAction.channelDown:
        zap('down');
        return;
      case PlayerKeyAction.previousChannel:
        switchToPreviousChannel();
        return;
      case PlayerKeyAction.showInfo:
        showNowNext();
        showHeader();
        return;
      case PlayerKeyAction.openSettings:
        setSettingsOpen(true);
        showHeader();
        return;
      case PlayerKeyAction.seekBack:
      case PlayerKeyAction.seekForward:
        controller.seekBy(action === PlayerKeyAction.seekBack ? -seekStepSeconds : seekStepSeconds);
        showHeader();
        return;
    }
  };

  const handlePointerMove = () => {
    showHeader();
    showNowNext();
  };

  const copyDiagnostics = useCallback(async () => {
    const text = controller.diagnosticsText(channelName);
    try {
      await navigator.clipboard.writeText(text);
    } catch (error) {
      console.warn('[HLS] The clipboard refused the diagnostics; here they are:', error);
      console.log(text);
    }
  }, [controller, channelName]);

  const headerShown = headerVisible || miniGuideOpen;
  let rootClass = 'player-overlay';
  if (!headerVisible && !miniGuideOpen) rootClass += ' player-cursor-hidden';
  const { loadProgress } = playback;
  const percent = Math.round(loadProgress.percent);

  return (
    <div
      ref={rootRef}
      className={rootClass}
      data-testid="player"
      tabIndex={-1}
      onKeyDown={handleKeyDown}
      onPointerMove={handlePointerMove}
    >
      <video ref={videoRef} className="player-video" autoPlay playsInline />

      {playback.isLoading ? (
        <div className="player-loading-card" role="status">
          <div className="player-spinner" />
          <div className="player-loading-label">
            {loadProgress.label === '' ? 'Loading stream...' : loadProgress.label}
          </div>
          <div
            className="player-progress"
            role="progressbar"
            aria-label="Stream startup progress"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={percent}
          >
            <div className="player-progress-fill" style={{ width: `${percent}%` }} />
          </div>
          <div className="player-loading-detail">
            {`${percent}%${loadProgress.detail === '' ? '' : ` · ${loadProgress.detail}`}`}
          </div>
        </div>
      ) : null}

      {playback.isBuffering ? (
        <div className="player-buffering" role="status">
          <div className="player-spinner" />
          <span>Buffering...</span>
        </div>
      ) : null}

      {playback.error !== null ? (
        <div className="player-error-card" role="alert">
          <p className="player-error-text">{playback.error}</p>
          <button
            type="button"
            className="player-retry"
            onClick={() => {
              // The card and its button go with the new build; the keys stay with the player.
              focusRoot();
              controller.retry();
            }}
          >
            Retry
          </button>
        </div>
      ) : null}

      {recording !== undefined && playback.recording?.ended === true ? (
        <div className="player-ended-card" role="status">
          <p className="player-error-text">The recording has ended.</p>
          <div className="player-ended-actions">
            {onWatchLive !== undefined ? (
              <button
                type="button"
                className="player-retry"
                onClick={() => {
                  focusRoot();
                  onWatchLive();
                }}
              >
                Watch Live
              </button>
            ) : null}
            <button
              type="button"
              className="stream-action"
              onClick={() => {
                focusRoot();
                controller.seekTo(0);
              }}
            >
              Play Again
            </button>
          </div>
        </div>
      ) : null}

      <header className={headerShown ? 'player-header' : 'player-header is-hidden'}>
        <button type="button" className="player-back" onClick={onClose}>
          ← Back to Guide
        </button>
        <span className="player-channel-name">{displayName(channelName)}</span>
        {onChannelInfo !== undefined ? (
          <button
            type="button"
            className="player-icon-button player-info"
            title="Channel info"
            aria-label="Channel info"
            onClick={onChannelInfo}
          >
            ℹ
          </button>
        ) : null}
        {onToggleFavorite !== undefined ? (
          <button
            type="button"
            className={isFavorite ? 'player-icon-button is-favorite' : 'player-icon-button'}
            title={isFavorite ? 'Remove from favorites' : 'Add to favorites'}
            aria-label={isFavorite ? 'Remove from favorites' : 'Add to favorites'}
            onClick={onToggleFavorite}
          >
            {isFavorite ? '★' : '☆'}
          </button>
        ) : null}
        <button
          type="button"
          className="player-icon-button"
          title={isFullscreen ? 'Exit fullscreen (F)' : 'Fullscreen (F)'}
          aria-label={isFullscreen ? 'Exit fullscreen (F)' : 'Fullscreen (F)'}
          onClick={() => {
            void toggleFullscreen();
          }}
        >
          <FullscreenIcon inward={isFullscreen} />
        </button>
      </header>

      {recording !== undefined ? (
        <RecordingBar
          programme={recording}
          position={playback.recording}
          visible={(headerShown || playback.recording?.ended === true) && !miniGuideOpen}
          onSeek={(seconds) => {
            controller.seekTo(seconds);
            showHeader();
          }}
        />
      ) : currentChannel !== undefined ? (
        <NowNextBar channel={currentChannel} visible={nowNextVisible && !miniGuideOpen} />
      ) : null}

      <MiniGuide
        currentChannelId={channelId}
        visible={miniGuideOpen}
        onChannelSelect={chooseFromMiniGuide}
        {...(onPlayRecording !== undefined
          ? { onProgramSelect: chooseRecordingFromMiniGuide }
          : {})}
        onClose={closeMiniGuide}
      />

      {settingsOpen ? (
        <PlayerSettingsPanel
          playbackSettings={playback.playbackSettings}
          health={playback.health}
          events={playback.events}
          audioTracks={playback.audioTracks}
          subtitleTracks={playback.subtitleTracks}
          qualityLevels={playback.qualityLevels}
          currentAudioTrack={playback.currentAudioTrack}
          currentSubtitleTrack={playback.currentSubtitleTrack}
          currentQualityLevel={playback.currentQualityLevel}
          onUpdatePlaybackSettings={(change) => {
            try {
              controller.updatePlaybackSettings(change);
            } catch (error) {
              // Storage refused the write: the stream keeps its settings.
              console.warn('[HLS] Could not save the playback settings:', error);
            }
          }}
          onSetQualityLevel={(level) => {
            controller.setQualityLevel(level);
          }}
          onSetAudioTrack={(id) => {
            controller.setAudioTrack(id);
          }}
          onSetSubtitleTrack={(id) => {
            controller.setSubtitleTrack(id);
          }}
          onRetry={() => {
            controller.retry();
          }}
          onCopyDiagnostics={copyDiagnostics}
          onClose={closeSettings}
        />
      ) : null}

      {QuickTune !== undefined ? (
        <QuickTune
          visible={quickTuneOpen}
          onChannelSelect={chooseFromQuickTune}
          onClose={closeQuickTune}
        />
      ) : null}
    </div>
  );
}
