// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AgentIcon, AVATARS } from './agentIcons';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let container: HTMLDivElement;

function reducedMotion(reduce: boolean) {
  vi.stubGlobal('matchMedia', (query: string) => ({
    matches: reduce && query.includes('reduce'),
    addEventListener: () => {},
    removeEventListener: () => {},
  }));
}

async function render(node: React.ReactNode) {
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  await act(async () => root?.render(node));
  return container;
}

const moving = (el: HTMLElement) => el.querySelectorAll('animate, animateTransform').length;

afterEach(() => {
  act(() => root?.unmount());
  container.remove();
  vi.unstubAllGlobals();
});

describe('agent icons move only while their turn runs', () => {
  // Every avatar and a robot: none moves at rest, each moves while active, none under reduced motion.
  const ids = [...AVATARS.map((a) => a.id), 'codicon-hubot'];

  it.each([
    { state: 'at rest', active: false, reduce: false, expectMoving: false },
    { state: 'while its turn runs', active: true, reduce: false, expectMoving: true },
    { state: 'with reduced motion asked', active: true, reduce: true, expectMoving: false },
  ])('$state', async ({ active, reduce, expectMoving }) => {
    reducedMotion(reduce);
    const el = await render(
      <>
        {ids.map((id) => (
          <AgentIcon key={id} icon={id} active={active} />
        ))}
      </>,
    );
    const icons = [...el.querySelectorAll<HTMLElement>('[data-agent-icon]')];
    expect(icons).toHaveLength(ids.length);
    for (const icon of icons) expect(moving(icon) > 0, icon.dataset.agentIcon).toBe(expectMoving);
  });

  it('moves under the pointer and stops when it leaves', async () => {
    reducedMotion(false);
    const el = await render(<AgentIcon icon={AVATARS[0].id} />);
    const icon = el.querySelector<HTMLElement>('[data-agent-icon]')!;
    expect(moving(icon)).toBe(0);
    await act(async () => icon.dispatchEvent(new MouseEvent('mouseover', { bubbles: true })));
    expect(moving(icon)).toBeGreaterThan(0);
    await act(async () => icon.dispatchEvent(new MouseEvent('mouseout', { bubbles: true })));
    expect(moving(icon)).toBe(0);
  });
});
