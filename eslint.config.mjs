// Lint for faults only; Prettier owns the layout.
import js from '@eslint/js';
import globals from 'globals';
import { importX } from 'eslint-plugin-import-x';

const faultRules = {
  'no-unused-vars': ['error', { args: 'after-used', caughtErrors: 'none', ignoreRestSiblings: true }],
  // Same-scope uses only: a function may name a later declaration it runs after.
  'no-use-before-define': ['error', { functions: false, classes: false, variables: false, allowNamedExports: true }],
  'no-template-curly-in-string': 'error',
  'no-self-compare': 'error',
  'no-unmodified-loop-condition': 'error',
  'no-constructor-return': 'error',
  'array-callback-return': 'error',
  'no-unused-private-class-members': 'error',
  eqeqeq: ['error', 'always', { null: 'ignore' }],
  'import-x/no-cycle': 'error',
  'import-x/no-unresolved': 'error',
  'import-x/named': 'error',
  'import-x/export': 'error',
  'import-x/no-self-import': 'error',
  'import-x/no-duplicates': 'error',
  // A regular expression that spells out the exported columns reads best with their spaces.
  'no-regex-spaces': 'off',
};

// Page-side code imports the served modules by their address under web/.
const pageImports = { 'import-x/no-unresolved': ['error', { ignore: ['^/js/', '^\\./js/'] }] };

export default [
  {
    ignores: ['**/node_modules/**', 'build/**', 'art/**', 'web/assets/**', 'web/icons/**'],
  },
  js.configs.recommended,
  importX.flatConfigs.recommended,
  {
    files: ['**/*.{js,mjs}'],
    languageOptions: { ecmaVersion: 'latest', sourceType: 'module' },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: faultRules,
  },
  // Pages and their modules run in the web view; the pure ones are also imported by Node.
  {
    files: ['web/**/*.{js,mjs}'],
    languageOptions: { globals: { ...globals.browser } },
  },
  {
    files: [
      'bridge/**/*.{js,mjs}',
      'scripts/**/*.{js,mjs}',
      'tests/unit/**/*.mjs',
      'server/**/*.mjs',
      'packaging/**/*.mjs',
      'art/**/*.mjs',
      '*.mjs',
    ],
    languageOptions: { globals: { ...globals.node } },
  },
  // The host injects this one as a classic script before any page script runs.
  {
    files: ['host/platform/bridge.js'],
    languageOptions: { sourceType: 'script', globals: { ...globals.browser } },
  },
  // Browser and real-host tests, their helpers and benchmarks hand functions to the page to run there.
  {
    files: ['tests/browser/**/*.mjs', 'tests/helpers/**/*.mjs', 'tests/fixtures/**/*.mjs', 'bench/**/*.mjs', 'host/tests/**/*.mjs'],
    // `stage` is the harness that the stage test page puts on window.
    languageOptions: { globals: { ...globals.node, ...globals.browser, stage: 'readonly' } },
    rules: pageImports,
  },
];
