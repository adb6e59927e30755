// A page that exists only in the test build's embedded files. It lets the
// end-to-end tests run the interface's own modules inside the real web view:
//   await window.velomirHarness.load('sources/native-fetch')
// gives that module, bundled exactly as the product bundles it, and
//   await window.velomirHarness.mount('updates/UpdateBlock', 'UpdateBlock')
// draws one of its views alone on the page, with the product's stylesheet.
import { createElement, type ComponentType } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import '../../../styles/velomir.css';

const modules = import.meta.glob([
  '../../../{sources,guide-data,catalog,guide,shell,native,reminders,notifications,player,updates}/*.{ts,tsx}',
  '!../../../**/*.test.{ts,tsx}',
  '!../../../**/*.bench.ts',
]);

async function load(name: string): Promise<unknown> {
  const loader = modules[`../../../${name}.ts`] ?? modules[`../../../${name}.tsx`];
  if (loader === undefined) throw new Error(`No module ${name} in the test harness`);
  return loader();
}

let mounted: Root | undefined;

/** Draws a fresh instance of the view, replacing what an earlier mount drew. */
async function mount(name: string, exportName: string): Promise<void> {
  const view = ((await load(name)) as Record<string, unknown>)[exportName];
  if (typeof view !== 'function') throw new Error(`${name} has no view ${exportName}`);
  mounted?.unmount();
  document.getElementById('mounted')?.remove();
  const element = document.createElement('div');
  element.id = 'mounted';
  document.body.append(element);
  mounted = createRoot(element);
  mounted.render(createElement(view as ComponentType));
}

Object.assign(window, { velomirHarness: { load, mount, ready: true } });
