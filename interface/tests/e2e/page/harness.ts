// A page that exists only in the test build's embedded files. It lets the
// end-to-end tests run the interface's own modules inside the real web view:
//   await window.velomirHarness.load('sources/native-fetch')
// gives that module, bundled exactly as the product bundles it.
const modules = import.meta.glob([
  '../../../{sources,guide-data,catalog,guide,shell,native,reminders,notifications,player}/*.ts',
  '!../../../**/*.test.ts',
  '!../../../**/*.bench.ts',
]);

async function load(name: string): Promise<unknown> {
  const loader = modules[`../../../${name}.ts`];
  if (loader === undefined) throw new Error(`No module ${name} in the test harness`);
  return loader();
}

Object.assign(window, { velomirHarness: { load, ready: true } });
