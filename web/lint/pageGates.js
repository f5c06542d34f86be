// The page's gates as one table: each row a rule with its STRUCTURE.md section, the files it reads
// and those it lets be, what it refuses with the message that says what to do instead, and the code
// it must refuse and let pass, which src/lib/pageGates.test.ts lints. eslint.config.js builds the
// lint from these rows; a rule of selectors runs under the row's own name, so two rows that read
// the same files never replace each other's lists.
import fs from 'node:fs';
import path from 'node:path';
import { bridgeCallRule } from './bridgeCalls.js';
import { cliIdRule, cliIds } from './cliIds.js';

const see = (section) => ` (see STRUCTURE.md, "Gates", "${section}")`;
const TESTS = '**/*.test.{ts,tsx}';
const VIEWS = ['src/components/**/*.{ts,tsx}', 'src/pages/**/*.{ts,tsx}', 'src/App/**/*.{ts,tsx}'];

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
export const libFloors = [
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
  { name: 'CLI rows and setting defaults', paths: ['clis.ts', 'settingsDefaults.ts', 'automationRules.ts'] },
  { name: 'chat and providers', paths: ['chat', 'providers'] },
  { name: 'fallback', paths: ['fallback'] },
  { name: 'bridge/index.ts', paths: ['bridge/index.ts'] },
  { name: 'folderChooser', paths: ['folderChooser.ts'] },
  { name: 'store slices and kit', paths: ['store/!(store|testSupport|*.test).ts', 'store/*/'] },
  { name: 'store.ts', paths: ['store/store.ts', 'store/testSupport.ts'] },
  { name: 'services', paths: ['services'] },
];
const libDir = path.join(import.meta.dirname, '../src/lib');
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
    `src/lib/${offFloor[0]} is on no floor of libFloors in lint/pageGates.js (see STRUCTURE.md, "The page's floors").`,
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
const counterInRef = `Number requests with Latest or useLatest (lib/requests/latest.ts), not a counter in a ref${requestsGate}`;

const cliIdPattern = `/^(${cliIds.join('|')})$/`;
// The views that draw one CLI differently: Codex's runtime MCP listing and its related sessions,
// and the settings tabs that show one CLI's own plugin models.
export const drawsOneCli = [
  'src/pages/settings/cli/McpSettings.tsx',
  'src/lib/services/workspaceSessions.ts',
  'src/pages/settings/cli/VendorSettings.tsx',
  'src/pages/settings/cli/GeminiTab.tsx',
];
// Where a CLI's spelling is no CLI: the folder names the file icons know (".claude"), the tests'
// fixtures, and the browser's stand-in for the native side, whose canned answers name the CLIs as
// the native side does.
const notCliNames = ['src/components/FileIcon/**', 'src/lib/store/testSupport.ts', 'src/lib/fallback/**'];

// What is still over the sizes below, until it is split by concern.
export const oversized = {
  files: [],
  functions: [],
};

const removals = [
  'discardGitFile',
  'trashWorkspaceItem',
  'deleteChatSessionByTab',
  'deleteChatMessage',
  'deleteWorkspaceSessions',
];
const streamSaves = ['updateChatMessageStream', 'appendChatMessageStream', 'finalizeChatMessage'];

/**
 * A gate: `files` and `ignores` as ESLint reads them; `syntax`, selectors a rule of the row's own
 * name refuses; `rule` (with `options`), a rule of its own; or `rules`, ESLint's own rules as
 * configured. `refuses` and `passes`: [path, code] its test lints as that file.
 */
export const pageGates = [
  {
    name: 'floors',
    section: 'page types and lint',
    files: ['**/*.{ts,tsx}'],
    rules: { 'import-x/no-restricted-paths': ['error', { zones: [...layers, ...libZones] }] },
    refuses: [
      [
        'src/lib/store/probe.ts',
        "import { keepTextOnDoubleClick } from '../../components/doubleClicks';\nexport { keepTextOnDoubleClick };",
      ],
      [
        'src/lib/chat/probe.ts',
        "import { createStoreKit } from '../store/storeKit';\nexport { createStoreKit };",
      ],
    ],
    passes: [['src/components/probe.ts', "import { cliName } from '../lib/clis';\nexport { cliName };"]],
  },
  {
    name: 'cycles',
    section: 'page types and lint',
    files: ['**/*.{ts,tsx}'],
    rules: { 'import-x/no-cycle': 'error' },
    // lib/chat/slashCommands.ts imports lib/clis.ts: a clis.ts that imports it back closes a circle.
    refuses: [['src/lib/clis.ts', "import * as slash from './chat/slashCommands';\nexport const s = slash;"]],
    passes: [['src/components/probe.ts', "import { cliName } from '../lib/clis';\nexport { cliName };"]],
  },
  {
    name: 'bridge from views',
    section: 'page types and lint',
    files: VIEWS,
    rules: {
      '@typescript-eslint/no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              regex: '(^|/)lib/bridge(/|$)',
              allowTypeImports: true,
              message: 'Components, pages and App reach the bridge through lib/store or a service under lib.',
            },
            {
              // A workspace file opens through openWorkspaceFile: the page's own preview where the page
              // is in a browser (maybe on another machine), the system's program only in Quarrow's window.
              regex: '(^|/)lib/services/outsideApps$',
              importNames: ['openFileOutside'],
              message: 'Open a workspace file with openWorkspaceFile from lib/services/openWorkspaceFile.',
            },
          ],
        },
      ],
    },
    refuses: [
      ['src/components/probe.tsx', "import { bridge } from '../lib/bridge';\nexport const b = bridge;"],
      [
        'src/pages/probe.tsx',
        "import { openFileOutside } from '../lib/services/outsideApps';\nexport const o = openFileOutside;",
      ],
    ],
    passes: [
      [
        'src/components/probe.tsx',
        "import type { PageBridge } from '../lib/bridge';\nexport type B = PageBridge;",
      ],
    ],
  },
  {
    // An import() is an import too: a view that loads the bridge later still reaches it itself.
    name: 'bridge loaded by views',
    section: 'page types and lint',
    files: VIEWS,
    syntax: [
      {
        selector:
          "ImportExpression[source.value=/(^|\\/)lib\\/bridge(\\/|$)/], ImportExpression:not([source.type='Literal'])",
        message:
          'Components, pages and App reach the bridge through lib/store or a service under lib, import() too.',
      },
    ],
    refuses: [
      ['src/components/probe.tsx', "export const load = async () => (await import('../lib/bridge')).bridge;"],
      ['src/pages/probe.tsx', "const where = '../lib/bridge';\nexport const load = () => import(where);"],
    ],
    passes: [['src/pages/probe.tsx', "export const load = () => import('./probeView');"]],
  },
  {
    // A CLI named by hand: a literal spelling a CLI where no other concept's words stand, an id
    // taken apart as text (lint/cliIds.js).
    name: 'cli ids',
    section: 'page types and lint',
    files: ['src/**/*.{ts,tsx}'],
    ignores: [TESTS, 'src/lib/bridge/contract.gen.ts', 'src/lib/clis.ts', ...drawsOneCli, ...notCliNames],
    rule: cliIdRule,
    options: ['; see STRUCTURE.md, "A CLI"'],
    refuses: [
      ['src/lib/store/probe.ts', "export const f = (x: string) => x === 'gemini';"],
      ['src/lib/store/probe.ts', "export const f = (x: string) => 'claude' != x;"],
      [
        'src/lib/store/probe.ts',
        "export function f(x: string) {\n  switch (x) {\n    case 'codex':\n      return 1;\n  }\n  return 0;\n}",
      ],
      ['src/lib/store/probe.ts', "export const l = ['claude', 'codex'];"],
      ['src/lib/store/probe.ts', "export const l = ['openaiCompatible', 'claude', 'gemini'];"],
      [
        'src/lib/store/probe.ts',
        "import type { CliId } from '../clis';\nexport const f = (cli: CliId) => ['claude', 'gemini'].includes(cli);",
      ],
      [
        'src/lib/store/probe.ts',
        "import type { CliId } from '../clis';\nexport const f = (cli: CliId) => cli.startsWith('gem');",
      ],
      [
        'src/lib/store/probe.ts',
        "import type { CliId } from '../clis';\nexport const f = (cli: CliId) => /^gem/.test(cli);",
      ],
      ['src/lib/store/probe.ts', "import type { CliId } from '../clis';\nexport const d: CliId = 'codex';"],
      ['src/lib/store/probe.ts', "export const EFFORT_CLIS = new Set(['claude']);"],
      ['src/lib/store/probe.ts', "import { cliRow } from '../clis';\nexport const row = cliRow('codex');"],
      ['src/pages/probe.tsx', 'export const cli = `gemini`;'],
    ],
    passes: [
      [
        'src/lib/store/probe.ts',
        "import type { ServiceType } from '../bridge/contract.gen';\nexport const l: ServiceType[] = ['openaiCompatible', 'claude', 'gemini'];",
      ],
      [
        'src/lib/store/probe.ts',
        "import type { ServiceType } from '../bridge/contract.gen';\nexport const f = (t: ServiceType) => t === 'claude';",
      ],
      ['src/lib/store/probe.ts', "import type { CliId } from '../clis';\nexport type S = CliId | 'auto';"],
      [
        'src/lib/store/probe.ts',
        "import { cliHas } from '../clis';\nexport const f = (x: string) => cliHas(x, 'picksSpeed');",
      ],
      ['src/lib/store/probe.ts', 'export const t = { codex: 1, claude: 2 };'],
      [
        'src/lib/store/probe.ts',
        "import { firstCli, type CliId } from '../clis';\nexport const d: CliId = firstCli;\nexport const key = `cli-${d}`;",
      ],
      ['src/pages/settings/cli/McpSettings.tsx', "export const f = (x: string) => x === 'codex';"],
      ['src/lib/store/probe.test.ts', "export const f = (x: string) => x === 'codex';"],
    ],
  },
  {
    name: 'cli types',
    section: 'page types and lint',
    files: ['src/**/*.{ts,tsx}'],
    ignores: [TESTS, 'src/lib/bridge/contract.gen.ts', 'src/lib/clis.ts', ...drawsOneCli],
    syntax: [
      {
        selector: `TSLiteralType > Literal[value=${cliIdPattern}]`,
        message:
          'Name the CLI ids as CliId (lib/clis) rather than as literals of their own; see STRUCTURE.md, "A CLI".',
      },
      {
        selector:
          'TSTypeReference[typeName.name=/^(Extract|Exclude)$/] > TSTypeParameterInstantiation > TSTypeReference:first-child[typeName.name=/^(CliId|SelectedCli)$/]',
        message:
          'Pick CLIs by a fact of their rows (clisWith, cliHas), not by a type of their ids; see STRUCTURE.md, "A CLI".',
      },
      {
        selector:
          ':matches(TSAsExpression, TSTypeAssertion) > TSTypeReference[typeName.name=/^(CliId|SelectedCli)$/]',
        message:
          'A CLI id comes from its row (isCliId, cliRow, firstCli), not from a cast; see STRUCTURE.md, "A CLI".',
      },
    ],
    refuses: [
      ['src/lib/store/probe.ts', "export type T = 'gemini' | 'codex';"],
      ['src/lib/store/probe.ts', "export type T = 'claude' | 'gemini';"],
      [
        'src/lib/store/probe.ts',
        "import type { CliId } from '../clis';\nexport type Reads = Extract<CliId, 'claude' | 'gemini'>;",
      ],
      [
        'src/lib/store/probe.ts',
        "import type { CliId } from '../clis';\nexport const f = (x: string) => x as CliId;",
      ],
    ],
    passes: [
      ['src/lib/store/probe.ts', "import type { CliId } from '../clis';\nexport type S = CliId | 'auto';"],
      [
        'src/lib/store/probe.ts',
        "import { isCliId } from '../clis';\nexport const f = (x: string) => (isCliId(x) ? x : null);",
      ],
    ],
  },
  {
    name: 'requests',
    section: 'page types and lint',
    files: ['src/**/*.{ts,tsx}'],
    ignores: ['src/lib/requests/**', TESTS],
    syntax: [
      {
        selector:
          "UpdateExpression[argument.property.name='current'], AssignmentExpression[operator=/^[-+]=$/][left.property.name='current']",
        message: counterInRef,
      },
      {
        // ref.current = ref.current + 1: the same counter spelt out.
        selector:
          "AssignmentExpression[operator='='][left.property.name='current'] > BinaryExpression[operator=/^[-+]$/]:has(MemberExpression[property.name='current'])",
        message: counterInRef,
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
    ],
    refuses: [
      ['src/lib/store/probe.ts', 'const ref = { current: 0 };\nexport const next = () => ++ref.current;'],
      [
        'src/lib/store/probe.ts',
        'const ref = { current: 0 };\nexport const next = () => {\n  ref.current += 1;\n};',
      ],
      [
        'src/lib/store/probe.ts',
        'const ref = { current: 0 };\nexport const next = () => {\n  ref.current = ref.current + 1;\n};',
      ],
      [
        'src/lib/store/probe.ts',
        'let ticket = 0;\nexport const take = () => {\n  const mine = ++ticket;\n  return mine;\n};',
      ],
      ['src/lib/store/probe.ts', 'export const inFlight = new Map<string, Promise<string>>();'],
    ],
    passes: [
      [
        'src/lib/store/probe.ts',
        'const ref = { current: 0 };\nexport const keep = (n: number) => {\n  ref.current = n + 1;\n};',
      ],
      [
        'src/lib/requests/probe.ts',
        'let ticket = 0;\nexport const take = () => {\n  const mine = ++ticket;\n  return mine;\n};',
      ],
    ],
  },
  {
    // Views and their hooks ask again on a period only through lib/requests; the store's stream
    // watchdog and the fallback's canned replies tick on their own.
    name: 'polls',
    section: 'page types and lint',
    files: [...VIEWS, 'src/lib/services/**/*.ts'],
    ignores: [TESTS],
    syntax: [
      {
        selector: "Identifier[name='setInterval']",
        message: `Ask again on a period through repeat or usePolling (lib/requests/polling.ts)${requestsGate}`,
      },
    ],
    refuses: [
      ['src/components/probe.tsx', 'export const start = (f: () => void) => setInterval(f, 1000);'],
      ['src/pages/probe.tsx', 'export const start = (f: () => void) => window.setInterval(f, 1000);'],
      [
        'src/lib/services/probe.ts',
        'const { setInterval: every } = globalThis;\nexport const start = (f: () => void) => every(f, 1000);',
      ],
    ],
    passes: [['src/components/probe.tsx', 'export const later = (f: () => void) => setTimeout(f, 1000);']],
  },
  {
    // What a double click opens or toggles leaves the text there unselected.
    name: 'double clicks',
    section: 'page types and lint',
    files: ['src/**/*.tsx'],
    ignores: ['**/*.test.tsx'],
    syntax: [
      {
        selector:
          "JSXOpeningElement:has(> JSXAttribute[name.name='onDoubleClick']):not(:has(> JSXAttribute[name.name='onMouseDown']))",
        message:
          'Give an element with onDoubleClick an onMouseDown, keepTextOnDoubleClick from components/doubleClicks unless it has its own.',
      },
    ],
    refuses: [
      [
        'src/components/probe.tsx',
        'export const Row = ({ open }: { open: () => void }) => <div onDoubleClick={open} />;',
      ],
    ],
    passes: [
      [
        'src/components/probe.tsx',
        "import { keepTextOnDoubleClick } from './doubleClicks';\nexport const Row = ({ open }: { open: () => void }) => (\n  <div onDoubleClick={open} onMouseDown={keepTextOnDoubleClick} />\n);",
      ],
    ],
  },
  {
    // The browser fallback is typed as the bridge, so tsc holds its answers to the contract's
    // records: a cast to the bridge or an answer of unknown would let it send what the native
    // side does not.
    name: 'fallback answers',
    section: 'page types and lint',
    files: ['src/lib/fallback/**/*.ts'],
    ignores: [TESTS],
    syntax: [
      {
        selector:
          ':matches(TSAsExpression, TSTypeAssertion) > TSTypeReference[typeName.name=/^(PageBridge|CommandMethods)$/], :matches(TSAsExpression, TSTypeAssertion) > TSTypeReference[typeName.name=/^(Partial|Pick|Omit|Readonly)$/] TSTypeReference[typeName.name=/^(PageBridge|CommandMethods)$/]',
        message: `the browser fallback answers as the bridge's type says: no cast to it${see('page types and lint')}`,
      },
      {
        selector:
          "TSTypeReference[typeName.name='Promise'] > TSTypeParameterInstantiation > TSUnknownKeyword",
        message: `the browser fallback answers as the bridge's type says: no answer of unknown${see('page types and lint')}`,
      },
    ],
    refuses: [
      [
        'src/lib/fallback/probe.ts',
        "import type { PageBridge } from '../bridge/desktop';\nexport const b = {} as unknown as PageBridge;",
      ],
      [
        'src/lib/fallback/probe.ts',
        "import type { PageBridge } from '../bridge/desktop';\nexport const b = {} as Partial<PageBridge>;",
      ],
      ['src/lib/fallback/probe.ts', 'export const answer = async (): Promise<unknown> => null;'],
    ],
    passes: [
      [
        'src/lib/fallback/probe.ts',
        "import type { PageBridge } from '../bridge/desktop';\nexport const b = {} satisfies Partial<PageBridge>;",
      ],
    ],
  },
  {
    // A call whose failure nobody waits for says it through the notices' tellFailure: an empty
    // handler would drop what the user should see. Let be: the run console's event subscriptions,
    // which outside the desktop shell have nothing to listen to, and its exit mark, which changes
    // nothing shown; the preview's poll, whose next round asks again; the updater's release of a
    // handle the page no longer keeps.
    name: 'failures said',
    section: 'page types and lint',
    files: ['src/**/*.{ts,tsx}'],
    ignores: [
      TESTS,
      'src/lib/services/runtimeLog.ts',
      'src/lib/services/previewDocument.ts',
      'src/lib/services/appUpdater.ts',
    ],
    syntax: [
      {
        selector:
          "CallExpression[callee.property.name='catch'] > :matches(ArrowFunctionExpression, FunctionExpression)[body.type='BlockStatement'][body.body.length=0]",
        message: `say the failure (get().tellFailure(what, error)) instead of dropping it${see('page types and lint')}`,
      },
    ],
    refuses: [['src/lib/store/probe.ts', 'export const go = (p: Promise<void>) => void p.catch(() => {});']],
    passes: [
      [
        'src/lib/store/probe.ts',
        'export const go = (p: Promise<void>, tell: (e: unknown) => void) => void p.catch((e) => tell(e));',
      ],
    ],
  },
  {
    // A streaming reply's progress and its end reach the store only from the turn's recorder on the
    // native side; the one reply the page ends itself is one whose turn never started.
    name: 'stream saves',
    section: 'stream saves',
    files: ['src/**/*.{ts,tsx}'],
    ignores: [
      TESTS,
      'src/lib/store/testSupport.ts',
      'src/lib/store/chat/sessions.ts',
      'src/lib/bridge/**',
      'src/lib/fallback/index.ts',
    ],
    rule: bridgeCallRule,
    options: [
      {
        methods: streamSaves,
        message: `the page saves a reply's progress or end: the turn's recorder stores it (app/src/turns/turn_recorder.cpp)${see('stream saves')}`,
      },
    ],
    refuses: [
      [
        'src/lib/store/chat/probe.ts',
        "import { bridge } from '../../bridge';\nexport const save = () => bridge.finalizeChatMessage({} as never);",
      ],
      [
        'src/lib/store/chat/probe.ts',
        "import type { PageBridge } from '../../bridge';\nexport const save = (b: PageBridge) => {\n  const { updateChatMessageStream } = b;\n  return updateChatMessageStream;\n};",
      ],
    ],
    passes: [
      [
        'src/lib/store/chat/sessions.ts',
        "import { bridge } from '../../bridge';\nexport const save = () => bridge.finalizeChatMessage({} as never);",
      ],
      [
        'src/lib/store/chat/probe.ts',
        '// not bridge.finalizeChatMessage: the recorder stores it\nexport const done = 1;',
      ],
    ],
  },
  {
    // Every removal the page makes says where it went and offers to undo it while it can: each
    // removing call has its owner, which shows that offer (lib/store/notices/undoOffers.ts).
    name: 'removals',
    section: 'a way back the page shows',
    files: ['src/**/*.{ts,tsx}'],
    ignores: [
      TESTS,
      'src/lib/bridge/**',
      'src/lib/fallback/**',
      'src/lib/store/testSupport.ts',
      'src/lib/store/git/discards.ts',
      'src/lib/store/workspaces/{tabCloses,workspaceDeletes,tabSessions}.ts',
      'src/lib/store/chat/{messageDeletes,chatCommands,busyTab}.ts',
      'src/lib/services/{workspaceTree,workspaceSessions}.ts',
    ],
    rule: bridgeCallRule,
    options: [
      {
        methods: removals,
        message: `remove through the owner that offers the way back (discardFiles, the tab close, the message delete)${see('a way back the page shows')}`,
      },
    ],
    refuses: [
      [
        'src/lib/store/git/probe.ts',
        "import { bridge } from '../../bridge';\nexport const drop = (r: string, p: string) => bridge.discardGitFile(r, p, null);",
      ],
      [
        'src/lib/store/git/probe.ts',
        "import type { PageBridge } from '../../bridge';\nconst CALLS = { stage: 'stageGitFile', discard: 'discardGitFile' } as const;\nexport const run = (b: PageBridge, op: keyof typeof CALLS) => b[CALLS[op]];",
      ],
    ],
    passes: [
      [
        'src/lib/store/git/discards.ts',
        "import { bridge } from '../../bridge';\nexport const drop = (r: string, p: string) => bridge.discardGitFile(r, p, null);",
      ],
      [
        'src/lib/store/git/probe.ts',
        "import type { PageBridge } from '../../bridge';\nexport const stage = (b: PageBridge) => b.stageGitFile;",
      ],
    ],
  },
  // Sizes that say a part does too much: a file over 400 lines, a function over 250, a store
  // function over 150. The files still over are listed in `oversized` until they are split.
  {
    name: 'file sizes',
    section: 'page types and lint',
    files: ['src/**/*.{ts,tsx}'],
    ignores: [TESTS, 'src/lib/bridge/contract.gen.ts', ...oversized.files],
    rules: { 'max-lines': ['error', { max: 400 }] },
    refuses: [
      ['src/components/probe.tsx', 'export const a = 1;\n'.repeat(401)],
      ['src/lib/store/probe.ts', 'export const a = 1;\n'.repeat(401)],
    ],
    passes: [['src/components/probe.tsx', 'export const a = 1;\n'.repeat(40)]],
  },
  {
    name: 'function sizes',
    section: 'page types and lint',
    files: ['src/**/*.{ts,tsx}'],
    ignores: [TESTS, ...oversized.functions],
    rules: { 'max-lines-per-function': ['error', { max: 250 }] },
    refuses: [
      [
        'src/components/probe.tsx',
        `export function View() {\n  const a = 1;\n${'  console.log(a);\n'.repeat(250)}  return <p>{a}</p>;\n}`,
      ],
    ],
    passes: [
      [
        'src/components/probe.tsx',
        `export function View() {\n  const a = 1;\n${'  console.log(a);\n'.repeat(200)}  return <p>{a}</p>;\n}`,
      ],
    ],
  },
  {
    name: 'store function sizes',
    section: 'page types and lint',
    files: ['src/lib/store/**/*.ts'],
    ignores: ['**/*.test.ts'],
    rules: { 'max-lines-per-function': ['error', { max: 150, skipBlankLines: true, skipComments: true }] },
    refuses: [['src/lib/store/probe.ts', `export function f() {\n${'  console.log(1);\n'.repeat(151)}}`]],
    passes: [['src/lib/store/probe.ts', `export function f() {\n${'  console.log(1);\n'.repeat(100)}}`]],
  },
];

/** The ESLint rule names a gate's findings carry. */
export const gateRuleIds = (gate) => (gate.rules ? Object.keys(gate.rules) : [`page/${ruleName(gate)}`]);

export const ruleName = (gate) => gate.name.replaceAll(' ', '-');

// A fresh copy of the core syntax rule for each row of selectors.
export function gateConfigs(noRestrictedSyntax) {
  const plugin = { rules: {} };
  const configs = pageGates.map((gate) => {
    const config = { files: gate.files, ...(gate.ignores ? { ignores: gate.ignores } : {}) };
    if (gate.rules) return { ...config, rules: gate.rules };
    const name = ruleName(gate);
    if (gate.syntax) {
      plugin.rules[name] = noRestrictedSyntax;
      return { ...config, rules: { [`page/${name}`]: ['error', ...gate.syntax] } };
    }
    plugin.rules[name] = gate.rule;
    return { ...config, rules: { [`page/${name}`]: ['error', ...(gate.options ?? [])] } };
  });
  return { plugin, configs };
}
