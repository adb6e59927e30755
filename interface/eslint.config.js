import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

const bridgeRule =
  'Only interface/native/ talks to the host bridge; import the native/<service> module instead.';
const bridgeGlobalRule =
  'The host globals belong to interface/native/bridge.ts; use a native/<service> module.';
const nativeIsolationRule =
  'interface/native/ is the host boundary and must not depend on the rest of the page.';
const fakeHostRule = 'The fake host is for tests only.';
const lazyRule =
  'native/http, native/process and native/updater stay out of the startup bundle: load them with await import().';
const xmlParserRule =
  'Only the guide worker reads XML with fast-xml-parser (guide-data/parse-xmltv.ts), so it stays off the interface thread and out of the page bundle.';
const xmlParserPattern = { regex: '^fast-xml-parser(/|$)', message: xmlParserRule };
const imageRule =
  'An image whose URL is not written here shows what provider data names: use ChannelLogo (guide/ChannelLogo.tsx), which loads only http, https and inline raster images.';
const hlsRule =
  "Only interface/player/ drives the HLS engine (hls.js): the rest of the page plays streams through its PlaybackController, and the engine stays in the player's code.";
const hlsPattern = { regex: '^hls\\.js(/|$)', message: hlsRule };
const pureLogicRule =
  'Logic modules (.ts) stay free of React so they can be tested and reused without a renderer; put views in .tsx files.';

const bridgeGlobalSyntax = [
  {
    selector: 'MemberExpression[property.name=/^(__VELOMIR_HOST__|webkit)$/]',
    message: bridgeGlobalRule,
  },
  {
    selector: 'MemberExpression[property.value=/^(__VELOMIR_HOST__|webkit)$/]',
    message: bridgeGlobalRule,
  },
];
const imageSyntax = [
  {
    selector:
      'JSXOpeningElement[name.name=/^(img|image)$/] > JSXAttribute[name.name=/^(src|srcSet|href|xlinkHref)$/] > JSXExpressionContainer',
    message: imageRule,
  },
];

const outsideNativePatterns = [
  { regex: '(^|/)native/bridge(\\.ts)?$', message: bridgeRule },
  { regex: '(^|/)native/testing(/|$)', message: fakeHostRule },
  xmlParserPattern,
  hlsPattern,
  {
    regex: '(^|/)native/(http|process|updater)(\\.ts)?$',
    message: lazyRule,
    allowTypeImports: true,
  },
];

export default tseslint.config(
  { ignores: ['dist/', 'dist-e2e/', 'node_modules/', 'public/'] },
  {
    files: ['**/*.{js,ts,tsx}'],
    extends: [js.configs.recommended],
  },
  {
    files: ['**/*.{ts,tsx}'],
    extends: [...tseslint.configs.strictTypeChecked, ...tseslint.configs.stylisticTypeChecked],
    languageOptions: {
      parserOptions: {
        project: ['./tsconfig.json', './tsconfig.node.json'],
        tsconfigRootDir: import.meta.dirname,
      },
    },
    rules: {
      '@typescript-eslint/consistent-type-imports': [
        'error',
        { prefer: 'type-imports', fixStyle: 'inline-type-imports' },
      ],
      '@typescript-eslint/no-floating-promises': 'error',
      '@typescript-eslint/restrict-template-expressions': ['error', { allowNumber: true }],
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrors: 'all' },
      ],
    },
  },
  {
    files: ['**/*.tsx'],
    extends: [reactHooks.configs.flat.recommended],
    languageOptions: { globals: globals.browser },
  },
  {
    files: ['eslint.config.js'],
    languageOptions: { globals: globals.node },
  },
  {
    files: ['**/*.test.{ts,tsx}', 'native/testing/**'],
    rules: {
      '@typescript-eslint/no-non-null-assertion': 'off',
    },
  },
  // Everything outside native/: no bridge, no host globals, no fake host in shipped code.
  {
    files: ['**/*.{ts,tsx}'],
    ignores: ['native/**'],
    rules: {
      'no-restricted-imports': ['error', { patterns: outsideNativePatterns }],
      'no-restricted-globals': [
        'error',
        { name: '__VELOMIR_HOST__', message: bridgeGlobalRule },
        { name: 'webkit', message: bridgeGlobalRule },
      ],
      'no-restricted-syntax': ['error', ...bridgeGlobalSyntax, ...imageSyntax],
    },
  },
  // The one view that loads images named by provider data, after checking their URLs.
  {
    files: ['guide/ChannelLogo.tsx'],
    rules: { 'no-restricted-syntax': ['error', ...bridgeGlobalSyntax] },
  },
  {
    files: [
      '{sources,catalog,guide,guide-data,shell,reminders,notifications,updates,settings}/**/*.ts',
    ],
    ignores: ['**/*.test.ts', '**/*.bench.ts'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            ...outsideNativePatterns,
            { regex: '^react(-dom)?(/|$)', message: pureLogicRule },
          ],
        },
      ],
    },
  },
  // The player's own modules are where hls.js lives.
  {
    files: ['player/**/*.{ts,tsx}'],
    rules: {
      'no-restricted-imports': [
        'error',
        { patterns: outsideNativePatterns.filter((pattern) => pattern !== hlsPattern) },
      ],
    },
  },
  {
    files: ['player/**/*.ts'],
    ignores: ['**/*.test.ts', '**/*.bench.ts'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            ...outsideNativePatterns.filter((pattern) => pattern !== hlsPattern),
            { regex: '^react(-dom)?(/|$)', message: pureLogicRule },
          ],
        },
      ],
    },
  },
  {
    files: ['**/*.test.{ts,tsx}'],
    ignores: ['native/**'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            { regex: '(^|/)native/bridge(\\.ts)?$', message: bridgeRule },
            xmlParserPattern,
            hlsPattern,
          ],
        },
      ],
    },
  },
  {
    files: ['player/**/*.test.{ts,tsx}'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            { regex: '(^|/)native/bridge(\\.ts)?$', message: bridgeRule },
            xmlParserPattern,
          ],
        },
      ],
    },
  },
  // The guide worker's reader is the one place that parses XML with fast-xml-parser.
  {
    files: ['guide-data/parse-xmltv.ts'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            ...outsideNativePatterns.filter((pattern) => pattern !== xmlParserPattern),
            { regex: '^react(-dom)?(/|$)', message: pureLogicRule },
          ],
        },
      ],
    },
  },
  // native/ itself: nothing of ours from outside it.
  {
    files: ['native/*.ts'],
    ignores: ['native/testing/**'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            { regex: '^\\.\\./', message: nativeIsolationRule },
            { regex: '(^|/)testing(/|$)', message: fakeHostRule },
          ],
        },
      ],
    },
  },
  {
    files: ['native/*.test.ts'],
    rules: {
      'no-restricted-imports': [
        'error',
        { patterns: [{ regex: '^\\.\\./', message: nativeIsolationRule }] },
      ],
    },
  },
  {
    files: ['native/testing/**/*.ts'],
    rules: {
      'no-restricted-imports': [
        'error',
        { patterns: [{ regex: '^\\.\\./\\.\\./', message: nativeIsolationRule }] },
      ],
    },
  },
);
