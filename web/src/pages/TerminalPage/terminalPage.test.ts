// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import type { RuntimeLogSession } from '../../lib/bridge/types';
import { partly } from '../../lib/partly';
import {
  appendLog,
  defaultRunState,
  goalList,
  lineKind,
  lineTokens,
  mergeSession,
  outputLine,
  presetOf,
  presetOptions,
  scanMarker,
  shownLines,
} from './runConsoleState';
import {
  KEYS,
  nextDockTitle,
  readClamped,
  readDockTabs,
  readLaunchScripts,
  readPanelMode,
  saveLaunchScript,
  shownAfterClose,
} from './terminalPrefs';
import { tabForWorkspace } from './ProjectBar';

beforeEach(() => localStorage.clear());

const profiles = [
  { id: 'node-dev', defaultCommand: 'npm run dev' },
  { id: 'python-main', defaultCommand: 'python3 main.py' },
  { id: 'rust-run', defaultCommand: 'cargo run' },
];

describe('run console', () => {
  it.each([
    ['', undefined, 'auto'],
    [' npm run dev ', undefined, 'node-dev'],
    ['cargo run', undefined, 'custom'],
    ['make', undefined, 'custom'],
    ['anything', 'go-run', 'go-run'],
  ])('the line %j (profile %s) has the preset %s', (line, id, preset) =>
    expect(presetOf(line, profiles, id)).toBe(preset),
  );

  it('offers auto, the known detected profiles once, then custom', () => {
    expect(presetOptions([...profiles, profiles[0]])).toEqual(['auto', 'node-dev', 'python-main', 'custom']);
  });

  it.each([
    ['mvn clean', 'auto', 'mvn', 'clean'],
    ['./gradlew bootRun', 'auto', './gradlew', 'bootRun'],
    ['npm run dev', 'auto', 'npm run', 'dev'],
    ['pnpm run lint', 'auto', 'pnpm run', 'Custom'],
    ['', 'java-maven', 'mvn', 'Custom'],
    ['go run ./cmd/api', 'auto', 'go run', './cmd/api'],
    ['make all', 'auto', null, 'Custom'],
  ])('%j under %s has the prefix %s and the goal %s', (line, preset, prefix, current) => {
    const goals = goalList(line, preset);
    expect([goals.prefix, goals.current]).toEqual([prefix, current]);
  });

  it('node-start lists start first; the Node list has no shell commands', () => {
    expect(goalList('', 'node-start').groups[0].goals).toEqual(['start', 'dev', 'build', 'preview', 'test']);
  });

  it.each([
    ['a marker split across two events', ['out\n[quarrow Ru', 'n] __EXIT__:3\n'], 3],
    [
      'two markers in one event, the last counts',
      ['[quarrow Run] __EXIT__:1\n[Velmark Run] __EXIT__:0\n'],
      0,
    ],
    ['a negative code', ['[brisgel Run] __EXIT__:-1\n'], -1],
    ['no marker', ['plain output\n'], null],
  ])('%s', (_name, events, code) => {
    let tail = '';
    let found: number | null = null;
    for (const data of events) {
      const scan = scanMarker(tail, data);
      tail = scan.tail;
      if (scan.code !== null) found = scan.code;
    }
    expect(found).toBe(code);
    expect(tail.length).toBeLessThanOrEqual(160);
  });

  it('an exit code other than 0 is an error; later output leaves the error as it is', () => {
    const failed = outputLine({ ...defaultRunState(), status: 'running' }, { code: -1 });
    expect(failed).toMatchObject({
      status: 'error',
      exitCode: -1,
      error: 'Process exited with code -1.',
      visible: true,
    });
    expect(outputLine(failed, { code: null }).status).toBe('error');
    expect(outputLine({ ...defaultRunState(), status: 'stopped' }, { code: null }).status).toBe('running');
  });

  it('keeps the last 5,000 complete lines of 6,000', () => {
    const log = Array.from({ length: 6000 }, (_, i) => `line ${i}\n`).join('');
    const state = appendLog(defaultRunState(), log);
    expect(state.truncated).toBe(true);
    expect(state.log.split('\n')).toHaveLength(5001);
    expect(state.log.startsWith('line 1000\n')).toBe(true);
  });

  it('merges a session: a blank input takes the preview, visibility only turns on', () => {
    const merged = mergeSession(
      defaultRunState(),
      partly<RuntimeLogSession>({ workspaceId: 'w', status: 'running', commandPreview: 'npm run dev' }),
      profiles,
    );
    expect(merged).toMatchObject({
      status: 'running',
      visible: true,
      commandInput: 'npm run dev',
      commandPresetId: 'node-dev',
    });
    expect(
      mergeSession(merged, partly<RuntimeLogSession>({ workspaceId: 'w', status: 'failed' }), profiles),
    ).toMatchObject({
      status: 'error',
      visible: true,
    });
  });

  it('shows the error after the log, without escapes, and a placeholder when empty', () => {
    expect(shownLines('\u001b[32mok\u001b[0m\r', 'boom')).toEqual(['ok', '[quarrow Run] boom', '']);
    expect(shownLines('', null)).toEqual(['No runtime logs yet.']);
  });

  it.each([
    ['[quarrow Run] Stopped.', 'system'],
    ['Caused by: java.io.IOException', 'error'],
    ['    at com.example.App.main(App.java:3)', 'error'],
    ['\t... 12 more', 'error'],
    ['2026-01-01 10:00:00.123  ERROR 42 --- [main] o.s.Boot : failed', 'plain'],
    ['all good', 'plain'],
  ])('%j is a %s line', (line, kind) => expect(lineKind(line)).toBe(kind));

  it('colours a Spring Boot line by its parts', () => {
    const tokens = lineTokens(
      '2026-01-01 10:00:00.123  INFO 42 --- [main] org.demo.App : Started com.acme.Thing@1f',
    );
    const classes = tokens.filter((t) => t.className).map((t) => `${t.className}=${t.text}`);
    expect(classes).toEqual([
      'is-time=2026-01-01 10:00:00.123',
      'is-level is-level-info=INFO',
      'is-pid=42',
      'is-separator=---',
      'is-thread=[main]',
      'is-java is-java-package=org.demo.',
      'is-java is-java-class=App',
      'is-java is-java-package=com.acme.',
      'is-java is-java-class=Thing',
      'is-java is-java-meta=@1f',
    ]);
  });
});

describe('dock and page preferences', () => {
  it('numbers a new tab after the highest "终端 n"', () => {
    const tab = (title: string) => ({ id: title, title, workspaceId: null, cwd: null });
    expect(nextDockTitle([tab('终端 1'), tab('终端 7'), tab('shell 9')])).toBe('终端 8');
    expect(nextDockTitle([])).toBe('终端 1');
  });

  it.each([
    ['the shown middle tab', 'b', 'b', 'c'],
    ['the shown last tab', 'c', 'c', 'b'],
    ['another tab', 'a', 'c', 'c'],
  ])('closing %s shows the right one', (_name, closed, shown, next) => {
    const tabs = ['a', 'b', 'c'].map((id) => ({ id, title: id, workspaceId: null, cwd: null }));
    expect(shownAfterClose(tabs, closed, shown)).toBe(next);
  });

  it.each([
    ['900', 520],
    ['x', 220],
    ['100', 160],
    [null, 220],
  ])('a stored dock height of %s opens at %i', (stored, height) => {
    if (stored !== null) localStorage.setItem(KEYS.dockHeight, stored);
    expect(readClamped(KEYS.dockHeight, 220, 160, 520)).toBe(height);
  });

  it('drops stored dock tabs without a text id or title', () => {
    localStorage.setItem(
      KEYS.dockTabs,
      JSON.stringify([{ id: 'a', title: '终端 1' }, { id: 2, title: 'x' }, null]),
    );
    expect(readDockTabs()).toEqual([{ id: 'a', title: '终端 1', workspaceId: null, cwd: null }]);
    localStorage.setItem(KEYS.dockTabs, '{"id":"a"}');
    expect(readDockTabs()).toEqual([]);
  });

  it('a stored panel mode outside the five is git', () => {
    expect(readPanelMode()).toBe('git');
    localStorage.setItem(KEYS.panelMode, 'radar');
    expect(readPanelMode()).toBe('radar');
    localStorage.setItem(KEYS.panelMode, 'chat');
    expect(readPanelMode()).toBe('git');
  });

  it('launch scripts are keyed by root; a blank one removes the entry; bad text reads as none', () => {
    saveLaunchScript('/a', 'npm run dev ');
    saveLaunchScript('/b', 'make');
    saveLaunchScript('/b', '   ');
    expect(readLaunchScripts()).toEqual({ '/a': 'npm run dev ' });
    localStorage.setItem(KEYS.launchScripts, '[1]');
    expect(readLaunchScripts()).toEqual({});
  });

  it('a workspace switch picks its newest other tab, else its only one, else none', () => {
    const tabs = [
      { id: 't1', workspaceId: 'w1', lastActiveAt: '2026-01-01T00:00:01Z' },
      { id: 't2', workspaceId: 'w2', lastActiveAt: '2026-01-01T00:00:01Z' },
      { id: 't3', workspaceId: 'w2', lastActiveAt: '2026-01-01T00:00:09Z' },
    ];
    expect(tabForWorkspace(tabs, 'w2', 't1')).toBe('t3');
    expect(tabForWorkspace(tabs, 'w2', 't3')).toBe('t2');
    expect(tabForWorkspace(tabs.slice(0, 1), 'w1', 't1')).toBe('t1');
    expect(tabForWorkspace(tabs, 'w9', 't1')).toBeNull();
  });
});
