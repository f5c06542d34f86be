// @vitest-environment jsdom
import { act, useEffect } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { MemoryRouter, useLocation, useNavigationType } from 'react-router-dom';
import { afterEach, describe, expect, it } from 'vitest';
import { AppUpdateProvider } from '../components/notifications/AppUpdateProvider';
import { AppRoutes } from './AppRoutes';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let container: HTMLDivElement;
const seen = { path: '', type: '' };

function Probe() {
  const location = useLocation();
  const type = useNavigationType();
  useEffect(() => {
    seen.path = location.pathname + location.search;
    seen.type = type;
  }, [location, type]);
  return null;
}

async function open(path: string) {
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  await act(async () => {
    root?.render(
      <MemoryRouter initialEntries={[path]}>
        <AppUpdateProvider>
          <AppRoutes />
        </AppUpdateProvider>
        <Probe />
      </MemoryRouter>,
    );
  });
}

afterEach(() => {
  act(() => root?.unmount());
  container.remove();
  root = null;
});

describe('route tree', () => {
  it.each([
    ['/', '/terminal'],
    ['/settings/agents?x=1', '/settings?x=1&section=agents'],
    ['/settings/agents', '/settings?section=agents'],
    ['/model-providers/openai/p1?tab=a', '/settings/model-providers/openai/p1?tab=a'],
    ['/model-providers/new', '/settings/model-providers'],
  ])('%s lands on %s, replacing the entry', async (from, to) => {
    await open(from);
    expect(seen.path).toBe(to);
    expect(seen.type).toBe('REPLACE');
  });

  it.each([
    ['/terminal', 'terminal', false],
    ['/TERMINAL', 'terminal', false],
    ['/model-chat', 'model-chat', true],
    ['/automation/jobs/j1', 'job-editor', true],
    ['/settings/general', 'settings-general', false],
  ])('%s shows the %s frame; window controls in the title strip: %s', async (path, frame, controls) => {
    // Quarrow's own window marks the page; only there do the controls show.
    const marked = window as unknown as Record<string, unknown>;
    marked.__QUARROW_WINDOW__ = true;
    try {
      await open(path);
      expect(container.querySelector(`[data-route-frame="${frame}"]`)).not.toBeNull();
      expect(container.querySelector('[data-title-strip] [aria-label="最小化窗口"]') !== null).toBe(controls);
      // The borderless window can always be closed: the terminal page's project bar and the settings
      // header carry the controls where the title strip does not.
      expect(container.querySelectorAll('[aria-label="关闭窗口"]')).toHaveLength(1);
    } finally {
      delete marked.__QUARROW_WINDOW__;
    }
  });

  it.each(['/terminal', '/model-chat', '/settings/general'])(
    '%s in a browser shows no window controls',
    async (path) => {
      await open(path);
      expect(container.querySelectorAll('[aria-label="关闭窗口"], [aria-label="最小化窗口"]')).toHaveLength(
        0,
      );
    },
  );

  it('shows nothing for an address that matches no route', async () => {
    await open('/nowhere');
    expect(container.innerHTML).toBe('');
  });
});
