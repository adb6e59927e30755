/**
 * The guide worker's reader: one XMLTV document in, programs per guide key out. Runs on the
 * worker thread only; the page reaches it through `parseGuideInWorker`.
 */
import { XMLParser } from 'fast-xml-parser';
import {
  groupPrograms,
  toProgram,
  type GuidePairs,
  type XmltvWorkerAnswer,
} from './guide-programs.ts';
import { GuideChannelCollector, type GuideChannelPairs } from './guide-channels.ts';
import { type Program } from './program.ts';
import { createEntityDecoder, GuideRefusedError, readDeclaredEntities } from './xmltv-entities.ts';

// The reader's tree with `preserveOrder`: each node is `{ name: children, ':@': attributes }`
// or a text node `{ '#text': text }`.
type OrderedNode = Record<string, unknown>;

const ATTRIBUTES = ':@';
const TEXT = '#text';

function nodeName(node: OrderedNode): string | undefined {
  return Object.keys(node).find((key) => key !== ATTRIBUTES);
}

function childrenOf(node: OrderedNode, name: string): OrderedNode[] {
  const children = node[name];
  return Array.isArray(children) ? (children as OrderedNode[]) : [];
}

function attribute(node: OrderedNode, name: string): string {
  const attributes = node[ATTRIBUTES] as Record<string, unknown> | undefined;
  const value = attributes?.[name];
  return typeof value === 'string' ? value.trim() : '';
}

// Text and CDATA pieces are joined before trimming, so "Hello <![CDATA[big]]> world" keeps its spaces.
function textOf(nodes: OrderedNode[]): string {
  let text = '';
  for (const node of nodes) {
    const name = nodeName(node);
    if (name === TEXT) text += String(node[TEXT]);
    else if (name !== undefined) text += textOf(childrenOf(node, name));
  }
  return text;
}

function firstChildText(children: OrderedNode[], name: string): string | undefined {
  const child = children.find((node) => nodeName(node) === name);
  return child === undefined ? undefined : textOf(childrenOf(child, name)).trim();
}

function createReader(declared: ReadonlyMap<string, string>): XMLParser {
  return new XMLParser({
    preserveOrder: true,
    ignoreAttributes: false,
    attributeNamePrefix: '',
    parseTagValue: false,
    parseAttributeValue: false,
    // Trimmed after text and CDATA are joined; trimming each piece would glue words together.
    trimValues: false,
    cdataPropName: '#cdata',
    ignoreDeclaration: true,
    ignorePiTags: true,
    // Its own table keeps only entities that refer to no other; the limits are ours, below.
    processEntities: { enabled: true, maxEntitySize: Infinity, maxEntityCount: Infinity },
    // Ours decodes character references, expands declared entities within each other and counts
    // every replacement against the one limit.
    entityDecoder: createEntityDecoder(undefined, declared),
  });
}

function allChildTexts(children: OrderedNode[], name: string): string[] {
  return children
    .filter((node) => nodeName(node) === name)
    .map((node) => textOf(childrenOf(node, name)));
}

export interface ReadXmltv {
  pairs: GuidePairs;
  channels: GuideChannelPairs;
}

/**
 * Reads the document: its programmes and its `channel` elements. Fails when it cannot be read as
 * XML, and with `GuideRefusedError` when its entities go past the limits.
 */
export function readXmltv(text: string): ReadXmltv {
  const top = createReader(readDeclaredEntities(text).entities).parse(text) as OrderedNode[];
  const root = top.find((node) => {
    const name = nodeName(node);
    return name !== undefined && name !== TEXT;
  });
  if (root === undefined || nodeName(root) !== 'tv') return { pairs: [], channels: [] };

  const programs: Program[] = [];
  const channels = new GuideChannelCollector();
  for (const node of childrenOf(root, 'tv')) {
    const name = nodeName(node);
    if (name === 'channel') {
      channels.add(attribute(node, 'id'), allChildTexts(childrenOf(node, name), 'display-name'));
      continue;
    }
    if (name !== 'programme') continue;
    const children = childrenOf(node, 'programme');
    const program = toProgram({
      channel: attribute(node, 'channel'),
      start: attribute(node, 'start'),
      stop: attribute(node, 'stop'),
      title: firstChildText(children, 'title'),
      description: firstChildText(children, 'desc'),
      category: firstChildText(children, 'category'),
    });
    if (program) programs.push(program);
  }
  return { pairs: [...groupPrograms(programs)], channels: [...channels.channels] };
}

/** The programmes of `readXmltv`. */
export function parseXmltv(text: string): GuidePairs {
  return readXmltv(text).pairs;
}

/** The worker's handling of the page's one message. */
export function answerGuideRequest(document: unknown): XmltvWorkerAnswer {
  if (typeof document !== 'string') {
    return { kind: 'error', message: 'The guide document must be sent as text' };
  }
  try {
    return { kind: 'programs', ...readXmltv(document) };
  } catch (error) {
    if (error instanceof GuideRefusedError) return { kind: 'refused', message: error.detail };
    return { kind: 'error', message: error instanceof Error ? error.message : String(error) };
  }
}
