import { readFileSync } from 'node:fs';
import js from '@eslint/js';
import globals from 'globals';
import reactHooks from 'eslint-plugin-react-hooks';
import { createNodeResolver, importX } from 'eslint-plugin-import-x';
import tseslint from 'typescript-eslint';

// The page's layers, lowest first: lib < components < pages < App. A file imports only from its own
// layer or below.
const layers = [
  { target: './src/lib', from: ['./src/components', './src/pages', './src/App'] },
  { target: './src/components', from: ['./src/pages', './src/App'] },
  { target: './src/pages', from: ['./src/App'] },
].map((zone) => ({
  ...zone,
  message: 'The page imports only from its own layer or below (lib < components < pages < App).',
}));

// Views reach the native side through the store or a service under lib; its types they may use.
const bridgeFromViews = {
  regex: '(^|/)lib/bridge(/|$)',
  allowTypeImports: true,
  message: 'Components, pages and App reach the bridge through lib/store or a service under lib.',
};

// A workspace file opens through openWorkspaceFile: the page's own preview where the page is in a
// browser (maybe on another machine), the system's program only in Quarrow's own window.
const outsideOpenerFromViews = {
  regex: '(^|/)lib/services/outsideApps$',
  importNames: ['openFileOutside'],
  message: 'Open a workspace file with openWorkspaceFile from lib/services/openWorkspaceFile.',
};

// The CLI ids as the generated contract lists them. A branch asks a CLI's row for a fact (lib/clis:
// cliHas, cliRow) and a list takes CLI_IDS, rather than naming the CLIs; only a view that really draws
// one CLI differently compares an id, and it is listed below.
const cliUnion = /export type CliId = ([^;]+);/.exec(
  readFileSync(new URL('./src/lib/bridge/contract.gen.ts', import.meta.url), 'utf8'),
);
if (!cliUnion) throw new Error('src/lib/bridge/contract.gen.ts names no CliId: run scripts/contract');
const cliIds = cliUnion[1].match(/'[^']+'/g).map((quoted) => quoted.slice(1, -1));
const cliId = `/^(${cliIds.join('|')})$/`;
const cliRowsMessage =
  'Ask the CLI row (cliHas or cliRow from lib/clis) instead of naming a CLI; see STRUCTURE.md, "A CLI".';
const cliIdRules = [
  { selector: `BinaryExpression[operator=/^[!=]==?$/] > Literal[value=${cliId}]`, message: cliRowsMessage },
  { selector: `SwitchCase > Literal.test[value=${cliId}]`, message: cliRowsMessage },
  {
    selector: `ArrayExpression > Literal[value='${cliIds[0]}'] ~ Literal[value=${cliId}], ArrayExpression > Literal[value=${cliId}] ~ Literal[value='${cliIds[0]}']`,
    message:
      'List the CLIs as CLI_IDS, or those with a fact as clisWith (lib/clis); see STRUCTURE.md, "A CLI".',
  },
  {
    selector: `TSUnionType:has(TSLiteralType > Literal[value='${cliIds[0]}']):has(TSLiteralType > Literal[value=/^(${cliIds.slice(1).join('|')})$/])`,
    message:
      'Name the CLI ids as CliId (lib/clis) rather than as a union of their own; see STRUCTURE.md, "A CLI".',
  },
];
// The views that draw one CLI differently: Codex's runtime MCP listing and its related sessions.
const drawsOneCli = ['src/pages/settings/cli/McpSettings.tsx', 'src/lib/services/workspaceSessions.ts'];

export default tseslint.config(
  { ignores: ['dist', 'node_modules', 'test-results'] },
  {
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    files: ['**/*.{ts,tsx}'],
    languageOptions: { ecmaVersion: 2022, globals: { ...globals.browser, ...globals.node } },
    plugins: { 'react-hooks': reactHooks, 'import-x': importX },
    settings: {
      'import-x/resolver-next': [createNodeResolver({ extensions: ['.ts', '.tsx', '.js'] })],
      'import-x/extensions': ['.ts', '.tsx', '.js'],
      'import-x/parsers': { '@typescript-eslint/parser': ['.ts', '.tsx'] },
    },
    rules: {
      ...reactHooks.configs.recommended.rules,
      '@typescript-eslint/no-explicit-any': 'error',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_' }],
      'import-x/no-restricted-paths': ['error', { zones: layers }],
      'import-x/no-cycle': 'error',
    },
  },
  {
    files: ['src/components/**/*.{ts,tsx}', 'src/pages/**/*.{ts,tsx}', 'src/App/**/*.{ts,tsx}'],
    rules: {
      '@typescript-eslint/no-restricted-imports': [
        'error',
        { patterns: [bridgeFromViews, outsideOpenerFromViews] },
      ],
    },
  },
  {
    files: ['src/**/*.{ts,tsx}'],
    ignores: ['**/*.test.{ts,tsx}', 'src/lib/bridge/contract.gen.ts', ...drawsOneCli],
    rules: { 'no-restricted-syntax': ['error', ...cliIdRules] },
  },
  // Sizes that say a part does too much: a view file over 400 lines, a store function over 150.
  {
    files: ['src/**/*.tsx'],
    ignores: ['**/*.test.tsx'],
    rules: { 'max-lines': ['error', { max: 400 }] },
  },
  {
    files: ['src/lib/store/**/*.ts'],
    ignores: ['**/*.test.ts'],
    rules: { 'max-lines-per-function': ['error', { max: 150, skipBlankLines: true, skipComments: true }] },
  },
);
