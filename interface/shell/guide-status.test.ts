import { expect, it } from 'vitest';
import { guideLoadedStatus } from './guide-status';

it.each([
  [[], 0, null],
  [[], 12, 'EPG loaded: 40 channels with guide data (12 matched by name)'],
  [
    [{ label: 'epg.example/b.xml', message: 'EPG download failed: 404' }],
    0,
    'EPG loaded: 40 channels with guide data; could not load epg.example/b.xml: EPG download failed: 404',
  ],
  [
    [
      { label: 'a.example', message: 'timed out' },
      { label: 'b.example/c.xml', message: 'EPG download failed: 500' },
    ],
    3,
    'EPG loaded: 40 channels with guide data (3 matched by name); could not load 2 guides: ' +
      'a.example (timed out), b.example/c.xml (EPG download failed: 500)',
  ],
])('failures %j and %i matched by name give %j', (failures, matched, text) => {
  expect(guideLoadedStatus(40, failures, matched)).toBe(text);
});
