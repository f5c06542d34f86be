import { describe, expect, it } from 'vitest';
import { started, withStoreTestClock } from '../testSupport';

withStoreTestClock();

describe('application state', () => {
  it('keeps only the newest 200 terminal lines of an agent', async () => {
    const { get } = await started();
    for (let i = 0; i < 201; i += 1)
      get().appendTerminalLine('codex', { id: `l${i}`, speaker: 's', content: '', time: '' });
    const lines = get().appState?.terminalByAgent?.codex ?? [];
    expect(lines).toHaveLength(200);
    expect(lines[0].id).toBe('l1');
  });
});
