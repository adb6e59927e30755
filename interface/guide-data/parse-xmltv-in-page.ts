import { GuideChannelCollector, withGuideExtras } from './guide-channels.ts';
import { groupPrograms, toProgram, type ProgramsByKey } from './guide-programs.ts';
import { type Program } from './program.ts';
import { checkEntityLimits } from './xmltv-entities.ts';

function firstText(element: Element, name: string): string | undefined {
  return element.getElementsByTagName(name)[0]?.textContent ?? undefined;
}

/**
 * The fallback reader on the interface thread, with the web view's XML parser. A document the
 * parser cannot read yields whatever `programme` elements it produced. That parser expands
 * entities without a limit, so the document's entities are counted first under the worker's
 * limits: past them it fails with `GuideRefusedError`, and is never parsed.
 */
export function parseXmltvInPage(text: string): ProgramsByKey {
  checkEntityLimits(text);
  const document = new DOMParser().parseFromString(text, 'application/xml');
  const channels = new GuideChannelCollector();
  // Only the root's own children count, as in the worker's reader.
  const root = document.documentElement;
  if (root.nodeName === 'tv') {
    for (const element of root.children) {
      if (element.nodeName !== 'channel') continue;
      const names = [...element.children]
        .filter((child) => child.nodeName === 'display-name')
        .map((child) => child.textContent);
      channels.add(element.getAttribute('id') ?? '', names);
    }
  }
  const programs: Program[] = [];
  for (const element of document.getElementsByTagName('programme')) {
    const program = toProgram({
      channel: element.getAttribute('channel') ?? '',
      start: element.getAttribute('start') ?? '',
      stop: element.getAttribute('stop') ?? '',
      title: firstText(element, 'title'),
      description: firstText(element, 'desc'),
      category: firstText(element, 'category'),
    });
    if (program) programs.push(program);
  }
  return withGuideExtras(groupPrograms(programs), { channels: channels.channels });
}
