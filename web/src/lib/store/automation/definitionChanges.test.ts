import { describe, expect, it } from 'vitest';
import { createPageStore } from '../store';
import type { AutomationJob } from '../../bridge/contract.gen';
import { partly } from '../../partly';
import { mockBridge } from '../testSupport';
import { JOB_DELETED } from './definitionChanges';

const job = (id: string, name: string, updatedAt: string) => partly<AutomationJob>({ id, name, updatedAt });

function page(jobs: AutomationJob[], removed: Record<string, string> = {}) {
  const mock = mockBridge({
    listAutomationJobs: async () => jobs.map((j) => ({ ...j, workspaceRemoved: removed[j.id] ?? null })),
    listAutomationJobRuns: async () => [],
    getAutomationJob: async (id: string) => jobs.find((j) => j.id === id)!,
  });
  const handle = createPageStore({ bridge: mock.bridge, inPageWindow: () => false });
  return () => handle.store.getState();
}

describe("another page's change of a job", () => {
  it('is shown in the open list at once, newest first, and a deletion leaves it', async () => {
    const get = page([job('j1', 'One', '2026-01-02'), job('j2', 'Two', '2026-01-01')]);
    // No list open: nothing is made up for it.
    get().applyAutomationJobChange({ id: 'j2', definition: job('j2', 'Two', '2026-01-03') });
    expect(get().automationJobs.jobs).toEqual([]);

    await get().loadAutomationJobs();
    get().applyAutomationJobChange({ id: 'j2', definition: job('j2', 'Renamed', '2026-01-03') });
    get().applyAutomationJobChange({ id: 'j3', definition: job('j3', 'New', '2026-01-04') });
    expect(get().automationJobs.jobs.map((j) => [j.id, j.name])).toEqual([
      ['j3', 'New'],
      ['j2', 'Renamed'],
      ['j1', 'One'],
    ]);
    get().applyAutomationJobChange({ id: 'j1', definition: null });
    expect(get().automationJobs.jobs.map((j) => j.id)).toEqual(['j3', 'j2']);
  });

  it("reaches the editor open on that job as a live read, another job's not at all", async () => {
    const get = page([job('j1', 'One', '2026-01-02')]);
    await get().openJobEditor('j1');
    const opened = get().automationJobEditor;
    get().applyAutomationJobChange({ id: 'j9', definition: job('j9', 'Other', '2026-01-05') });
    expect(get().automationJobEditor).toBe(opened);

    const stored = job('j1', 'Renamed', '2026-01-03');
    get().applyAutomationJobChange({ id: 'j1', definition: stored });
    expect(get().automationJobEditor.answer).toEqual({ for: 'j1', record: stored, live: true });
    get().applyAutomationJobChange({ id: 'j1', definition: null });
    expect(get().automationJobEditor.answer).toEqual({ for: 'j1', error: JOB_DELETED });
  });

  it('keeps the removal of its workspace the list showed, as the change carries the job alone', async () => {
    const get = page([job('j1', 'One', '2026-01-02')], { j1: '工作区已删除' });
    await get().loadAutomationJobs();
    get().applyAutomationJobChange({ id: 'j1', definition: job('j1', 'Renamed', '2026-01-03') });
    expect(get().automationJobs.jobs.map((j) => [j.name, j.workspaceRemoved])).toEqual([
      ['Renamed', '工作区已删除'],
    ]);
  });
});
