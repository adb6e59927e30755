// The card at the bottom left of the player: the playing channel, what airs on it now with how
// far it has got, and what follows. Its clock moves every 30 seconds while the card exists.
import { useEffect, useState } from 'react';
import { displayName } from '../catalog/channel-names';
import { useGuideStore } from '../catalog/use-guide-store';
import type { Program } from '../guide-data/program';
import { ChannelLogo } from '../guide/ChannelLogo';
import { genreColor } from '../guide/genre-color';
import { formatClockTime } from '../guide/time-grid';
import type { Channel } from '../sources/channel';
import { programsKey } from '../catalog/guide-shift';
import { genreSource, nowAndNext, nowNextClockMs } from './mini-guide-model';

export interface NowNextBarProps {
  channel: Channel;
  visible: boolean;
}

const noPrograms: readonly Program[] = [];

export function clockRange(program: Program): string {
  return `${formatClockTime(program.startTime)} – ${formatClockTime(program.endTime)}`;
}

export function NowNextBar({ channel, visible }: NowNextBarProps) {
  const programs = useGuideStore(
    (state) => state.programsByChannel.get(programsKey(channel)) ?? noPrograms,
  );
  const [time, setTime] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => {
      setTime(Date.now());
    }, nowNextClockMs);
    return () => {
      clearInterval(timer);
    };
  }, []);

  const { current, next, progress } = nowAndNext(programs, time);
  return (
    <div
      className={visible ? 'now-next-bar is-visible' : 'now-next-bar'}
      data-testid="now-next-bar"
      aria-hidden={!visible}
    >
      <div className="now-next-channel">
        {channel.logo ? <ChannelLogo src={channel.logo} /> : null}
        <div className="now-next-channel-text">
          <span className="now-next-channel-name">{displayName(channel.name)}</span>
          {channel.number > 0 ? (
            <span className="now-next-channel-number">{`Ch. ${channel.number}`}</span>
          ) : null}
        </div>
      </div>
      <div
        className="now-next-current"
        style={{ borderLeftColor: genreColor(genreSource(current, channel)) }}
      >
        <span className="now-next-label">NOW</span>
        {current === null ? (
          <span className="now-next-empty">No guide data</span>
        ) : (
          <>
            <span className="now-next-title">{current.title}</span>
            <span className="now-next-time">{clockRange(current)}</span>
            <div className="now-next-progress">
              <div className="now-next-progress-fill" style={{ width: `${progress}%` }} />
            </div>
          </>
        )}
      </div>
      {next !== null ? (
        <div className="now-next-next">
          <span className="now-next-label">NEXT</span>
          <span className="now-next-title">{next.title}</span>
          <span className="now-next-time">{clockRange(next)}</span>
        </div>
      ) : null}
    </div>
  );
}
