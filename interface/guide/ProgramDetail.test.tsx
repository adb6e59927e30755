import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Program } from '../guide-data/program';
import type { Channel } from '../sources/channel';
import { ProgramDetail } from './ProgramDetail';

const HOUR = 3_600_000;
const NOW = Date.UTC(2025, 5, 14, 20, 0);
const archived: Channel = {
  id: 'c1',
  name: 'One',
  streamUrl: 'http://127.0.0.1/1.m3u8',
  number: 1,
  catchup: { kind: 'shift', days: 2 },
};
const program = (startsAgo: number): Program => ({
  id: `c1-${startsAgo}`,
  channelId: 'c1',
  title: 'Show',
  startTime: NOW - startsAgo,
  endTime: NOW - startsAgo + HOUR,
});

function renderDetail(shown: Program, channel = archived) {
  const onPlay = vi.fn();
  const onPlayRecording = vi.fn();
  render(
    <ProgramDetail
      program={shown}
      channel={channel}
      now={NOW}
      onClose={vi.fn()}
      onPlay={onPlay}
      onPlayRecording={onPlayRecording}
      isFavorite={false}
      onToggleFavorite={vi.fn()}
    />,
  );
  const buttonNamed = (name: string) => screen.queryByRole('button', { name });
  return { onPlay, onPlayRecording, buttonNamed };
}

afterEach(cleanup);

describe('the programme detail and the archive', () => {
  it('offers an ended programme from the archive first, live second', () => {
    const detail = renderDetail(program(3 * HOUR));
    fireEvent.click(detail.buttonNamed('▶ Play from Archive')!);
    fireEvent.click(detail.buttonNamed('Watch Live')!);
    expect(detail.onPlayRecording).toHaveBeenCalledTimes(1);
    expect(detail.onPlay).toHaveBeenCalledTimes(1);
  });

  it('offers a programme on now live, and from its start', () => {
    const detail = renderDetail(program(HOUR / 2));
    expect(detail.buttonNamed('Watch Now')).not.toBeNull();
    fireEvent.click(detail.buttonNamed('⏮ Watch from Start')!);
    expect(detail.onPlayRecording).toHaveBeenCalledTimes(1);
  });

  it('says plainly when an ended programme is older than the archive', () => {
    const detail = renderDetail(program(3 * 24 * HOUR));
    expect(detail.buttonNamed('▶ Play from Archive')).toBeNull();
    expect(detail.buttonNamed('Watch Now')).not.toBeNull();
    expect(screen.getByText(/Not available from the archive/).textContent).toBe(
      'Not available from the archive: the channel keeps only the last 2 days.',
    );
  });

  it('adds nothing for a channel without an archive', () => {
    const { catchup: _none, ...plain } = archived;
    const detail = renderDetail(program(3 * HOUR), plain);
    expect(detail.buttonNamed('Watch Now')).not.toBeNull();
    expect(detail.buttonNamed('▶ Play from Archive')).toBeNull();
    expect(screen.queryByText(/archive/)).toBeNull();
  });
});
