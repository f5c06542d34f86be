import { describe, expect, it } from 'vitest';
import type { AppSettings } from '../../bridge/types';
import { partly } from '../../partly';
import { appState, started, withStoreTestClock } from '../testSupport';

withStoreTestClock();

describe('settings', () => {
  it('stores the saved settings and refreshes the application state of their project root', async () => {
    const ctx = await started({
      updateSettings: async () => ({ projectRoot: ' /src/other ' }),
      loadAppState: async () => ({ ...appState(), agents: [{ id: 'codex' }] }),
    });
    await ctx.get().updateSettings(partly<AppSettings>({ projectRoot: 'ignored' }));
    expect(ctx.get().settings).toEqual({ projectRoot: ' /src/other ' });
    expect(ctx.calls.find((c) => c.cmd === 'loadAppState')?.args).toEqual(['/src/other', true]);
    expect(ctx.get().appState?.agents).toEqual([{ id: 'codex' }]);
  });
});
