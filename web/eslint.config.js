import fs from 'node:fs';
import path from 'node:path';
import { builtinRules } from 'eslint/use-at-your-own-risk';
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

// lib's floors, lowest first; a file under lib imports only from its own floor or below. The
// bridge's contract and desktop half sit under the page's rules for chat and providers, which
// the browser fallback uses; the bridge the page calls (lib/bridge/index.ts) picks between the
// desktop and the fallback; the store's slices sit under the store they are joined into, so a
// slice never reaches the store's singleton; services stand on the store. A path is a folder, a
// file or a glob under src/lib; tests stand above their own floor.
const libFloors = [
  {
    name: 'requests and plain helpers',
    paths: [
      'requests',
      'partly.ts',
      'pageTime.ts',
      'toggled.ts',
      'localPrefs.ts',
      'leaveGuard.ts',
      'verdictWait.ts',
    ],
  },
  { name: 'bridge contract and desktop', paths: ['bridge/!(index|*.test).ts'] },
  { name: 'CLI rows and setting defaults', paths: ['clis.ts', 'settingsDefaults.ts'] },
  { name: 'chat and providers', paths: ['chat', 'providers'] },
  { name: 'fallback', paths: ['fallback'] },
  { name: 'bridge/index.ts', paths: ['bridge/index.ts'] },
  { name: 'folderChooser', paths: ['folderChooser.ts'] },
  { name: 'store slices and kit', paths: ['store/!(store|testSupport|*.test).ts', 'store/*/'] },
  { name: 'store.ts', paths: ['store/store.ts', 'store/testSupport.ts'] },
  { name: 'services', paths: ['services'] },
];
const libDir = path.join(import.meta.dirname, 'src/lib');
const isFolder = (p) => p.endsWith('/') || !p.includes('.');
// Where a floor's own sources are (tests left out), and what importing from it means.
const floorSources = (p) => path.join(libDir, isFolder(p) ? `${p}/**/!(*.test).{ts,tsx}` : p);
const floorImports = (p) => path.join(libDir, isFolder(p) && p.includes('*') ? `${p}/**` : p);

// Every entry of lib is on a floor, so a new folder cannot stand outside the order.
const floorEntries = new Set(libFloors.flatMap((f) => f.paths.map((p) => p.split('/')[0])));
const offFloor = fs
  .readdirSync(libDir, { withFileTypes: true })
  .filter((e) => e.isDirectory() || /(?<!\.test)\.tsx?$/.test(e.name))
  .map((e) => e.name)
  .filter((name) => !floorEntries.has(name));
if (offFloor.length > 0)
  throw new Error(
    `src/lib/${offFloor[0]} is on no floor of libFloors in eslint.config.js (see STRUCTURE.md, "The page's floors").`,
  );

const floorOrder = libFloors.map((f) => f.name).join(' < ');
const libZones = libFloors.flatMap((lower, i) =>
  libFloors.slice(i + 1).flatMap((higher) =>
    higher.paths.map((from) => ({
      target: lower.paths.map(floorSources),
      from: floorImports(from),
      message: `Inside lib, ${lower.name} may not import from ${higher.name}: the floors, lowest first, are ${floorOrder} (see STRUCTURE.md, "The page's floors").`,
    })),
  ),
);

// A request's answer lands, is shared or is asked for again only through lib/requests: a counter
// in a ref, a map of promises in flight or a timer beside it would be one more copy of them.
const requestsGate = ' (see STRUCTURE.md, "A panel\'s data").';
const handRolledRequests = [
  {
    selector:
      "UpdateExpression[argument.property.name='current'], AssignmentExpression[operator=/^[-+]=$/][left.property.name='current']",
    message: `Number requests with Latest or useLatest (lib/requests/latest.ts), not a counter in a ref${requestsGate}`,
  },
  {
    // `const mine = ++ticket`: a request numbered by hand.
    selector: 'VariableDeclarator > UpdateExpression[prefix=true]',
    message: `Number requests with Latest (lib/requests/latest.ts), not a counter of your own${requestsGate}`,
  },
  {
    selector: "NewExpression[callee.name='Map'] TSTypeReference[typeName.name='Promise']",
    message: `Share a request in flight through SharedRuns or createRefreshLanes (lib/requests)${requestsGate}`,
  },
];
const handRolledPolls = {
  selector: "CallExpression[callee.name='setInterval']",
  message: `Ask again on a period through repeat or usePolling (lib/requests/polling.ts)${requestsGate}`,
};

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
  fs.readFileSync(new URL('./src/lib/bridge/contract.gen.ts', import.meta.url), 'utf8'),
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

// The core syntax rule once more under its own name, so the request rules and the CLI rules,
// which cover overlapping files, do not replace each other's lists.
const pageRules = {
  rules: {
    requests: builtinRules.get('no-restricted-syntax'),
    'double-clicks': builtinRules.get('no-restricted-syntax'),
  },
};

// What a double click opens or toggles leaves the text there unselected.
const doubleClickRule = {
  selector:
    "JSXOpeningElement:has(> JSXAttribute[name.name='onDoubleClick']):not(:has(> JSXAttribute[name.name='onMouseDown']))",
  message:
    'Give an element with onDoubleClick an onMouseDown, keepTextOnDoubleClick from components/doubleClicks unless it has its own.',
};

export default tseslint.config(
  { ignores: ['dist', 'node_modules', 'test-results'] },
  {
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    files: ['**/*.{ts,tsx}'],
    languageOptions: { ecmaVersion: 2022, globals: { ...globals.browser, ...globals.node } },
    plugins: { 'react-hooks': reactHooks, 'import-x': importX, page: pageRules },
    settings: {
      'import-x/resolver-next': [createNodeResolver({ extensions: ['.ts', '.tsx', '.js'] })],
      'import-x/extensions': ['.ts', '.tsx', '.js'],
      'import-x/parsers': { '@typescript-eslint/parser': ['.ts', '.tsx'] },
    },
    rules: {
      ...reactHooks.configs.recommended.rules,
      '@typescript-eslint/no-explicit-any': 'error',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_' }],
      'import-x/no-restricted-paths': ['error', { zones: [...layers, ...libZones] }],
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
  {
    ignores: ['src/lib/requests/**', '**/*.test.{ts,tsx}'],
    files: ['src/**/*.{ts,tsx}'],
    rules: { 'page/requests': ['error', ...handRolledRequests] },
  },
  {
    // Views and their hooks; the store's stream watchdog and the fallback's canned replies tick too.
    files: [
      'src/components/**/*.{ts,tsx}',
      'src/pages/**/*.{ts,tsx}',
      'src/App/**/*.{ts,tsx}',
      'src/lib/services/**/*.ts',
    ],
    ignores: ['**/*.test.{ts,tsx}'],
    rules: { 'page/requests': ['error', ...handRolledRequests, handRolledPolls] },
  },
  {
    files: ['src/**/*.tsx'],
    ignores: ['**/*.test.tsx'],
    rules: { 'page/double-clicks': ['error', doubleClickRule] },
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
