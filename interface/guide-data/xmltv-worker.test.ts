import { expect, it, vi } from 'vitest';

it('answers the page with the programs of the one document it is sent', async () => {
  // Under jsdom the worker's global scope is the window.
  const post = vi.spyOn(window, 'postMessage').mockImplementation(() => undefined);
  await import('./xmltv-worker.ts');
  const guide =
    '<tv><channel id="one"><display-name>One HD</display-name></channel><programme channel="one" start="20240315193000" stop="20240315203000">' +
    '<title>News</title></programme></tv>';

  window.dispatchEvent(new MessageEvent('message', { data: guide }));
  window.dispatchEvent(new MessageEvent('message', { data: '<tv><![CDATA[' }));

  expect(post.mock.calls).toEqual([
    [
      {
        kind: 'programs',
        pairs: [['one', [expect.objectContaining({ title: 'News' })]]],
        channels: [['one', ['One HD']]],
      },
    ],
    [{ kind: 'error', message: expect.any(String) as unknown }],
  ]);
});
