// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const fake = vi.hoisted(() => ({
  runtimeLogDetectProfiles: vi.fn(),
  runtimeLogGetSession: vi.fn(),
  onRuntimeLogOutput: vi.fn(),
  onRuntimeLogStatus: vi.fn(),
  onRuntimeLogExited: vi.fn(),
}));
vi.mock('../../lib/bridge', () => ({ bridge: fake, isDesktopShell: () => false }));

import { RunConsoleView, useRunConsole } from './RunConsole';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function Console({ workspaceId }: { workspaceId: string }) {
  const controller = useRunConsole(workspaceId);
  return (
    <>
      <button type="button" onClick={controller.onOpenRuntimeConsole}>
        open
      </button>
      <RunConsoleView controller={controller} />
    </>
  );
}

let root: Root;
let container: HTMLDivElement;

const flush = () => act(async () => {});
const click = (el: Element | null | undefined) =>
  act(async () => {
    el?.dispatchEvent(new MouseEvent('click', { bubbles: true }));
  });
const presetOptions = () => [...container.querySelectorAll('[role="option"]')].map((o) => o.textContent);

beforeEach(() => {
  vi.stubGlobal(
    'ResizeObserver',
    class {
      observe() {}
      disconnect() {}
    },
  );
  // jsdom lays nothing out.
  Element.prototype.scrollIntoView = () => {};
  for (const listen of [fake.onRuntimeLogOutput, fake.onRuntimeLogStatus, fake.onRuntimeLogExited])
    listen.mockResolvedValue(() => {});
  fake.runtimeLogGetSession.mockResolvedValue(null);
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.unstubAllGlobals();
  vi.clearAllMocks();
});

describe('run console profiles', () => {
  it('asks again when the panel opens, so a workspace added a moment ago gets its own presets', async () => {
    // The first answer came before the page had saved the new workspace: the native side
    // then detects in the start-up folder, which has nothing to run.
    fake.runtimeLogDetectProfiles
      .mockResolvedValueOnce([])
      .mockResolvedValue([{ id: 'node-dev', defaultCommand: 'npm run dev', detectedStack: 'node' }]);
    await act(async () => root.render(<Console workspaceId="w-new" />));
    await flush();
    await click([...container.querySelectorAll('button')].find((b) => b.textContent === 'open'));
    await flush();
    await click(container.querySelector('[aria-label="Preset"]'));
    expect(presetOptions()).toEqual(['Auto detect', 'Node Dev', 'Custom']);
    expect(fake.runtimeLogDetectProfiles).toHaveBeenLastCalledWith('w-new');
  });
});
