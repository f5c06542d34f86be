// The run console's state per workspace and the rules over its output: presets, goal lists, the
// 5,000-line bound, the exit marker found across events, escape stripping and line colouring.

import type { RuntimeLogSession } from '../../lib/bridge/types';

export type RunStatus = 'idle' | 'starting' | 'running' | 'stopped' | 'error';

export interface RunConsoleState {
  visible: boolean;
  status: RunStatus;
  commandPreview: string | null;
  commandPresetId: string;
  commandInput: string;
  log: string;
  error: string | null;
  truncated: boolean;
  exitCode: number | null;
  autoScroll: boolean;
  wrapLines: boolean;
}

export interface RuntimeProfile {
  id: string;
  defaultCommand: string;
}

export const KNOWN_PROFILES = [
  'java-maven',
  'java-gradle',
  'node-dev',
  'node-start',
  'python-main',
  'go-run',
];
export const PRESET_LABELS: Record<string, string> = {
  auto: 'Auto detect',
  'java-maven': 'Java Maven',
  'java-gradle': 'Java Gradle',
  'node-dev': 'Node Dev',
  'node-start': 'Node Start',
  'python-main': 'Python Main',
  'go-run': 'Go Run',
  custom: 'Custom',
};
export const MAX_LINES = 5000;
export const RUN_PREFIX = '[quarrow Run]';
const PREFIXES = ['[quarrow Run]', '[brisgel Run]', '[Velmark Run]'];
const MARKER = /\[(?:quarrow|brisgel|Velmark) Run\] __EXIT__:(-?\d+)/g;
const TAIL = 160;

export function defaultRunState(): RunConsoleState {
  return {
    visible: false,
    status: 'idle',
    commandPreview: null,
    commandPresetId: 'auto',
    commandInput: '',
    log: '',
    error: null,
    truncated: false,
    exitCode: null,
    autoScroll: true,
    wrapLines: true,
  };
}

export function pageStatus(native: unknown): RunStatus {
  switch (native) {
    case 'starting':
      return 'starting';
    case 'running':
    case 'stopping':
      return 'running';
    case 'stopped':
      return 'stopped';
    case 'failed':
      return 'error';
    default:
      return 'idle';
  }
}

export function presetOf(line: string, profiles: RuntimeProfile[], profileId?: string | null): string {
  if (profileId && KNOWN_PROFILES.includes(profileId)) return profileId;
  const trimmed = line.trim();
  if (!trimmed) return 'auto';
  const match = profiles.find((p) => p.defaultCommand.trim() === trimmed);
  return match && KNOWN_PROFILES.includes(match.id) ? match.id : 'custom';
}

export function presetOptions(profiles: RuntimeProfile[]): string[] {
  const known = [...new Set(profiles.map((p) => p.id).filter((id) => KNOWN_PROFILES.includes(id)))];
  return ['auto', ...known, 'custom'];
}

export function mergeSession(
  state: RunConsoleState,
  session: RuntimeLogSession,
  profiles: RuntimeProfile[],
): RunConsoleState {
  const status = pageStatus(session.status);
  const preview = session.commandPreview ?? null;
  const commandInput = state.commandInput.trim() === '' && preview ? preview : state.commandInput;
  return {
    ...state,
    status,
    commandInput,
    visible: state.visible || status === 'running' || status === 'starting',
    commandPreview: preview,
    exitCode: session.exitCode ?? null,
    error: session.error ?? null,
    commandPresetId: presetOf(commandInput, profiles, session.profileId),
  };
}

export function appendLog(state: RunConsoleState, text: string): RunConsoleState {
  const log = state.log + text;
  const pieces = log.split('\n');
  if (pieces.length <= MAX_LINES + 1) return { ...state, log };
  return { ...state, log: pieces.slice(-(MAX_LINES + 1)).join('\n'), truncated: true };
}

/** The exit code of the last marker in the tail and the new data, and the tail to keep. */
export function scanMarker(tail: string, data: string): { code: number | null; tail: string } {
  const combined = tail + data;
  let code: number | null = null;
  for (const match of combined.matchAll(MARKER)) code = Number(match[1]);
  return { code, tail: combined.slice(-TAIL) };
}

/** A line of the console's own output. */
export function outputLine(state: RunConsoleState, scan: { code: number | null }): RunConsoleState {
  if (scan.code === null)
    return {
      ...state,
      visible: true,
      status: ['starting', 'idle', 'stopped'].includes(state.status) ? 'running' : state.status,
    };
  if (scan.code === 0) return { ...state, visible: true, exitCode: 0, status: 'stopped', error: null };
  return {
    ...state,
    visible: true,
    status: 'error',
    exitCode: scan.code,
    error: `Process exited with code ${scan.code}.`,
  };
}

// eslint-disable-next-line no-control-regex
const ESCAPES = /\u001b\[[0-9;?]*[ -/]*[@-~]/g;

export function shownLines(log: string, error: string | null): string[] {
  let text = log;
  if (error) text += `${log === '' || log.endsWith('\n') ? '' : '\n'}${RUN_PREFIX} ${error}\n`;
  text = text.replace(ESCAPES, '').replaceAll('\r', '');
  if (text === '') return ['No runtime logs yet.'];
  return text.split('\n');
}

const SPRING =
  /^(\d{4}-\d{2}-\d{2}[ T]\d{2}:\d{2}:\d{2}(?:[.,]\d{3})?)\s+(TRACE|DEBUG|INFO|WARN|ERROR)\s+(\d+)\s+(---)\s+(\[[^\]]*\])\s+(\S+)\s*:\s(.*)$/;

export type LineKind = 'plain' | 'system' | 'error';

export function lineKind(line: string): LineKind {
  if (SPRING.test(line)) return 'plain';
  if (PREFIXES.some((p) => line.includes(p))) return 'system';
  const upper = line.toUpperCase();
  if (
    /^\s*(?:CAUSED BY:|AT\s)/.test(upper) ||
    /^\s*\.\.\. \d+ MORE$/.test(upper) ||
    /\b(?:EXCEPTION|ERROR)\b/.test(upper)
  )
    return 'error';
  return 'plain';
}

export interface Token {
  text: string;
  className: string | null;
}

const GENERAL =
  /(\b(?:TRACE|DEBUG|INFO|WARN|ERROR)\b)|(\[[A-Za-z0-9\-:.]+\])|(\d{4}-\d{2}-\d{2}[ T]\d{2}:\d{2}:\d{2}(?:[.,]\d{3})?)|((?:[a-z_][\w$]*\.)+[A-Za-z_$][\w$]*(?:@[0-9a-f]+)?)|(---)/g;

function generalTokens(text: string): Token[] {
  const tokens: Token[] = [];
  let at = 0;
  for (const m of text.matchAll(GENERAL)) {
    const start = m.index ?? 0;
    if (start > at) tokens.push({ text: text.slice(at, start), className: null });
    if (m[1]) tokens.push({ text: m[1], className: `is-level is-level-${m[1].toLowerCase()}` });
    else if (m[2]) tokens.push({ text: m[2], className: 'is-thread' });
    else if (m[3]) tokens.push({ text: m[3], className: 'is-time' });
    else if (m[4]) tokens.push(...javaTokens(m[4]));
    else tokens.push({ text: m[5], className: 'is-separator' });
    at = start + m[0].length;
  }
  if (at < text.length) tokens.push({ text: text.slice(at), className: null });
  return tokens;
}

function javaTokens(name: string): Token[] {
  const [path, meta] = name.split('@');
  const dot = path.lastIndexOf('.');
  const out: Token[] = [
    { text: path.slice(0, dot + 1), className: 'is-java is-java-package' },
    { text: path.slice(dot + 1), className: 'is-java is-java-class' },
  ];
  if (meta !== undefined) out.push({ text: `@${meta}`, className: 'is-java is-java-meta' });
  return out;
}

export function lineTokens(line: string): Token[] {
  const spring = SPRING.exec(line);
  if (!spring) return generalTokens(line);
  const [, time, level, pid, sep, thread, logger, message] = spring;
  return [
    { text: time, className: 'is-time' },
    { text: ' ', className: null },
    { text: level, className: `is-level is-level-${level.toLowerCase()}` },
    { text: ' ', className: null },
    { text: pid, className: 'is-pid' },
    { text: ' ', className: null },
    { text: sep, className: 'is-separator' },
    { text: ' ', className: null },
    { text: thread, className: 'is-thread' },
    { text: ' ', className: null },
    ...javaTokens(logger.includes('.') ? logger : `.${logger}`).filter((t) => t.text !== ''),
    { text: ' : ', className: null },
    ...generalTokens(message),
  ];
}

type Family = 'maven' | 'gradle' | 'node' | 'python' | 'go';
const FAMILY_OF_PRESET: Record<string, Family> = {
  'java-maven': 'maven',
  'java-gradle': 'gradle',
  'node-dev': 'node',
  'node-start': 'node',
  'python-main': 'python',
  'go-run': 'go',
};
const STARTS: [string, Family][] = [
  ['pnpm run', 'node'],
  ['npm run', 'node'],
  ['yarn run', 'node'],
  ['yarn', 'node'],
  ['bun run', 'node'],
  ['py -3', 'python'],
  ['py', 'python'],
  ['python3', 'python'],
  ['python', 'python'],
  ['go run', 'go'],
  ['./mvnw', 'maven'],
  ['mvnw.cmd', 'maven'],
  ['mvn', 'maven'],
  ['./gradlew', 'gradle'],
  ['gradlew.bat', 'gradle'],
  ['gradle', 'gradle'],
];
const DEFAULT_PREFIX: Record<Family, string> = {
  maven: 'mvn',
  gradle: 'gradle',
  node: 'npm run',
  python: 'python3',
  go: 'go run',
};

export interface GoalGroup {
  label: string;
  goals: string[];
}

// Quarrow's shell has no dev or build command of its own, so the Node list leaves those two out.
function goalGroups(family: Family, preset: string): GoalGroup[] {
  switch (family) {
    case 'maven':
      return [
        {
          label: 'Maven phases',
          goals: ['clean', 'validate', 'compile', 'test', 'package', 'verify', 'install', 'site', 'deploy'],
        },
        {
          label: 'Spring Boot',
          goals: [
            'spring-boot:build-image',
            'spring-boot:build-info',
            'spring-boot:help',
            'spring-boot:repackage',
            'spring-boot:run',
            'spring-boot:start',
            'spring-boot:stop',
          ],
        },
      ];
    case 'gradle':
      return [
        {
          label: 'Gradle tasks',
          goals: ['clean', 'assemble', 'build', 'check', 'test', 'bootRun', 'publish'],
        },
      ];
    case 'node':
      return [
        {
          label: 'Node scripts',
          goals:
            preset === 'node-start'
              ? ['start', 'dev', 'build', 'preview', 'test']
              : ['dev', 'start', 'build', 'preview', 'test'],
        },
      ];
    case 'python':
      return [
        {
          label: 'Python examples',
          goals: [
            'python3 main.py',
            'python3 app.py',
            'python3 manage.py runserver',
            'py -3 main.py',
            'py -3 app.py',
            'py -3 manage.py runserver',
            'main.py',
            'app.py',
            'manage.py runserver',
            '-m uvicorn main:app --reload',
          ],
        },
      ];
    case 'go':
      return [{ label: 'Go examples', goals: ['.', './cmd/server', './cmd/api', './cmd/main'] }];
  }
}

export interface GoalList {
  prefix: string | null;
  groups: GoalGroup[];
  current: string;
}

export function goalList(line: string, preset: string): GoalList {
  const trimmed = line.trim();
  const lower = trimmed.toLowerCase();
  const start = STARTS.find(([s]) => lower === s || lower.startsWith(`${s} `));
  const family = FAMILY_OF_PRESET[preset] ?? start?.[1];
  if (!family) return { prefix: null, groups: [], current: 'Custom' };
  const prefix = start && start[1] === family ? trimmed.slice(0, start[0].length) : DEFAULT_PREFIX[family];
  const groups = goalGroups(family, preset);
  const rest = trimmed.startsWith(prefix) ? trimmed.slice(prefix.length).trim() : null;
  const offered = groups.flatMap((g) => g.goals);
  return { prefix, groups, current: rest !== null && offered.includes(rest) ? rest : 'Custom' };
}
