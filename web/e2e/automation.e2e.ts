// The automation pages in Chromium against a real `quarrow --headless`: two editors of one job that
// show each other's saves at once, merged or as the clash; a workflow list that shows another
// page's save and deletion at once; a job made in the editor,
// listed and deleted in the center; a workflow drawn in the editor, refused a loop, saved and
// shown as a preview on the workflows page. Each step is read back with the native commands.

import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { Quarrow, invoke, seriousAxeFindings } from './harness';
import { startFakeModels, useFakeModels, type FakeModels } from './peers';
import { seedTerminalState } from './seed';

let q: Quarrow;
let fake: FakeModels | undefined;

const verdict = JSON.stringify({
  decision: 'pass',
  reason: 'The step is done.',
  feedback: null,
  evidenceSummary: 'Read the reply.',
  missingChecks: [],
  verificationSteps: [],
  madeProgress: true,
  expectedOutcomeMet: true,
});

beforeAll(async () => {
  q = new Quarrow();
  fake = await startFakeModels(q.root, {
    anthropic_default: { text: 'Step done.' },
    rules: [{ match: { body_contains: 'Goal title: Build\\nGoal:' }, reply: { text: verdict } }],
  });
  useFakeModels(q, fake.port);
  const root = join(q.root, 'shop');
  mkdirSync(root);
  await seedTerminalState(
    q,
    [{ id: 'ws-shop', name: 'shop', rootPath: root }],
    [{ id: 'tab-1', title: 'shop', workspaceId: 'ws-shop' }],
  );
  await q.start();
});

afterAll(async () => {
  await q?.stop();
  fake?.stop();
});

interface StoredJob {
  id: string;
  name: string;
  description?: string | null;
  cronExpression?: string | null;
  workspaceId: string;
}
interface StoredWorkflow {
  id: string;
  name: string;
  nodes: { id: string }[];
  edges: { fromNodeId: string; on: string; toNodeId: string }[];
}

const jobs = (page: Page) => invoke<StoredJob[]>(page, 'list_automation_jobs');
const workflows = (page: Page) => invoke<StoredWorkflow[]>(page, 'list_automation_workflows');

describe('automation pages against the native side', () => {
  it("shows each editor of one job the other's save at once, merged, or the clash of one field", async () => {
    const made = await q.open('/automation');
    const job = await invoke<StoredJob>(made.page, 'create_automation_job', {
      job: {
        workspaceId: 'ws-shop',
        projectRoot: join(q.root, 'shop'),
        projectName: 'shop',
        name: 'Two editors',
        goal: 'Tidy the logs.',
        expectedOutcome: 'Logs tidy.',
      },
    });
    const a = await q.open(`/automation/jobs/${job.id}`);
    const b = await q.open(`/automation/jobs/${job.id}`);
    for (const { page } of [a, b]) await page.getByRole('heading', { name: '编辑任务配置' }).waitFor();
    const save = (page: Page) => page.getByRole('button', { name: '保存配置' }).click();
    const stored = async () => (await jobs(a.page)).find((j) => j.id === job.id);
    const name = (page: Page) => page.getByLabel('任务名称').inputValue();
    const description = (page: Page) => page.getByLabel('简短说明').inputValue();

    // B has an unsaved description when A's rename lands: B shows the name, keeps its text.
    await b.page.getByLabel('简短说明').fill('Described in B');
    await a.page.getByLabel('任务名称').fill('Renamed in A');
    await save(a.page);
    await expect.poll(() => name(b.page)).toBe('Renamed in A');
    expect(await description(b.page)).toBe('Described in B');
    await save(b.page);
    await expect.poll(async () => (await stored())?.description).toBe('Described in B');
    expect((await stored())?.name).toBe('Renamed in A');
    // The center open in another page shows the new name without a reload.
    await made.page.getByText('Renamed in A').first().waitFor();
    await expect.poll(() => description(a.page)).toBe('Described in B');

    // Both change the name: B is told at once, and its save is refused.
    await b.page.getByLabel('任务名称').fill('B too');
    await a.page.getByLabel('任务名称').fill('A again');
    await save(a.page);
    await b.page.getByText('任务已被另一个页面修改，与这里未保存的修改冲突（name）').waitFor();
    await save(b.page);
    await b.page.getByText('任务已被另一个页面修改，与这次保存冲突').waitFor();
    expect(await stored()).toMatchObject({ name: 'A again', description: 'Described in B' });
    // The tests after this one start from no job.
    await invoke(a.page, 'delete_automation_job', { jobId: job.id });
    await b.page.getByText('这个任务已被另一个页面删除。').waitFor();
    for (const p of [made, a, b]) expect(p.pageErrors).toEqual([]);
  });

  it('shows a workflow saved or deleted in one page at once in the list another page holds', async () => {
    const list = await q.open('/automation/workflows');
    const other = await q.open('/automation');
    const draft = {
      workspaceId: 'ws-shop',
      projectRoot: join(q.root, 'shop'),
      projectName: 'shop',
      name: 'Shown live',
      nodes: [{ id: 'n1', goal: 'Build.', expectedOutcome: 'Built.' }],
      edges: [],
    };
    const made = await invoke<StoredWorkflow & { updatedAt: string }>(
      other.page,
      'create_automation_workflow',
      {
        workflow: draft,
      },
    );
    await list.page.getByText('Shown live').first().waitFor();
    await invoke(other.page, 'update_automation_workflow', {
      workflowId: made.id,
      workflow: { ...draft, name: 'Renamed live' },
      revision: made.updatedAt,
    });
    await list.page.getByText('Renamed live').first().waitFor();
    await invoke(other.page, 'delete_automation_workflow', { workflowId: made.id });
    await expect.poll(() => list.page.getByText('Renamed live').count()).toBe(0);
    expect(list.pageErrors).toEqual([]);
  });

  it('stores a cron job made in the editor and deletes it from the center', async () => {
    const { page, pageErrors } = await q.open('/automation/jobs/new');
    await page.getByRole('heading', { name: '新建自动化任务' }).waitFor();
    await page.getByLabel('任务名称').fill('Nightly lint');
    await page.getByLabel('任务目标设定').fill('Fix every lint error.');
    await page.getByLabel('预期交付结果').fill('npm run lint passes.');
    await page.getByRole('switch', { name: /启用 Cron 定时调度/ }).check();
    expect(await page.getByLabel('Cron 表达式', { exact: true }).inputValue()).toBe('0 9 * * 1-5');
    expect(await seriousAxeFindings(page)).toEqual([]);
    await page.getByRole('button', { name: '保存配置' }).click();
    await page.getByRole('heading', { name: '编辑任务配置' }).waitFor();
    const [stored] = await jobs(page);
    expect(stored).toMatchObject({
      name: 'Nightly lint',
      cronExpression: '0 9 * * 1-5',
      workspaceId: 'ws-shop',
    });
    expect(new URL(page.url()).pathname).toBe(`/automation/jobs/${stored.id}`);

    await page.getByRole('button', { name: '返回任务中心' }).click();
    const remove = page.getByRole('button', { name: '删除任务 Nightly lint' });
    await remove.waitFor();
    await remove.focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: '删除任务' });
    await dialog.waitFor();
    expect(await dialog.innerText()).toContain(
      '确认删除任务“Nightly lint”吗？该任务的运行记录会保留，删除后无法恢复。',
    );
    expect(await seriousAxeFindings(page)).toEqual([]);
    await dialog.getByRole('button', { name: '确认删除' }).click();
    await expect.poll(() => jobs(page).then((l) => l.length)).toBe(0);
    await page.getByText('当前没有匹配的自动化任务。').waitFor();
    expect(pageErrors).toEqual([]);
  });

  it("opens a node's drawer on a click on the node, as the canvas hint says", async () => {
    const { page } = await q.open('/automation/workflows/new');
    await page.getByRole('heading', { name: '新建工作流' }).waitFor();
    const drawer = page.getByRole('complementary', { name: '节点属性' });
    const node = page.locator('[data-editor-node]').first();
    // A click while the canvas still lays its nodes out can land on the pane; opening is idempotent.
    await expect
      .poll(
        async () => {
          await node.getByText('任务目标', { exact: true }).click();
          return drawer.isVisible();
        },
        { timeout: 30000 },
      )
      .toBe(true);
    await page.keyboard.press('Escape');
    await expect.poll(() => drawer.isVisible()).toBe(false);
  });

  it("gives each of the job editor's radio groups a name of its own", async () => {
    const { page } = await q.open('/automation/jobs/new');
    const radios = page.locator('input[type="radio"]');
    await expect.poll(() => radios.count()).toBeGreaterThan(0);
    const names = await radios.evaluateAll((els) => [
      ...new Set(els.map((el) => (el as HTMLInputElement).name)),
    ]);
    expect(names.sort()).toEqual(['defaultExecutionMode', 'permissionProfile']);
    await page.getByText('只读权限').click();
    expect(await page.locator('input[name="permissionProfile"]:checked').inputValue()).toBe('read-only');
  });

  it('keeps a success route, refuses the route back, and shows the saved workflow as a preview', async () => {
    const { page, pageErrors } = await q.open('/automation/workflows/new');
    await page.getByRole('heading', { name: '新建工作流' }).waitFor();
    await page.getByLabel('工作流名称').fill('Release');
    const drawer = page.getByRole('complementary', { name: '节点属性' });
    const fillNode = async (index: number, goal: string) => {
      const open = page
        .locator('[data-editor-node]')
        .nth(index)
        .getByRole('button', { name: '打开节点属性' });
      // A click while the canvas still lays its nodes out can land on the pane; opening is idempotent.
      await expect
        .poll(
          async () => {
            await open.click();
            return drawer.isVisible();
          },
          { timeout: 30000 },
        )
        .toBe(true);
      await drawer.getByLabel('任务目标').fill(goal);
      await drawer.getByLabel('预期交付结果').fill(`${goal} done`);
    };
    await page.getByRole('button', { name: '添加节点' }).click();
    // The node just added is inside the canvas's view, where a user sees it.
    const inView = async () => {
      const canvas = await page.locator('.react-flow').boundingBox();
      const added = await page.locator('[data-editor-node]').nth(1).boundingBox();
      if (!canvas || !added) return false;
      return (
        added.x >= canvas.x &&
        added.y >= canvas.y &&
        added.x + added.width <= canvas.x + canvas.width &&
        added.y + added.height <= canvas.y + canvas.height
      );
    };
    await expect.poll(inView).toBe(true);
    await fillNode(0, 'Build');
    // Typing goes on in the field the user is in: the open drawer does not take the focus back.
    await drawer.getByLabel('任务目标').pressSequentially(' now');
    expect(await drawer.getByLabel('任务目标').inputValue()).toBe('Build now');
    await drawer.getByLabel('成功后去往').selectOption({ label: '节点 2' });
    await drawer.getByRole('button', { name: '关闭节点抽屉' }).click();
    await fillNode(1, 'Ship');
    expect(await seriousAxeFindings(page)).toEqual([]);
    await drawer.getByLabel('成功后去往').selectOption({ label: '节点 1' });
    await page.getByText('首版工作流不支持环路，请改为无环路由。').waitFor();
    expect(await drawer.getByLabel('成功后去往').inputValue()).toBe('');
    await drawer.getByRole('button', { name: '关闭节点抽屉' }).click();
    await page.getByRole('button', { name: '保存配置' }).click();

    await page.waitForURL(/\/automation\/workflows$/);
    const [saved] = await workflows(page);
    expect(saved.name).toBe('Release');
    expect(saved.edges).toEqual([
      { fromNodeId: saved.nodes[0].id, on: 'success', toNodeId: saved.nodes[1].id },
    ]);
    await page.getByText('未执行预览', { exact: true }).waitFor();
    await page.locator(`[data-run-canvas="preview-${saved.id}"] [data-run-node]`).first().waitFor();
    expect(await page.locator('[data-run-node][data-status="queued"]').count()).toBe(2);
    expect(await seriousAxeFindings(page)).toEqual([]);
    expect(pageErrors).toEqual([]);
  });

  it(
    'runs a saved workflow with the real Claude CLI and shows the finished node and its log',
    { timeout: 240000 },
    async () => {
      const { page, pageErrors } = await q.open('/automation/workflows/new');
      await page.getByRole('heading', { name: '新建工作流' }).waitFor();
      await page.getByLabel('工作流名称').fill('Run me');
      await page.getByLabel('统一执行模式').selectOption('claude');
      const drawer = page.getByRole('complementary', { name: '节点属性' });
      await page.locator('[data-editor-node]').first().getByRole('button', { name: '打开节点属性' }).click();
      await drawer.getByLabel('节点标题').fill('Build');
      await drawer.getByLabel('任务目标').fill('Build the shop.');
      await drawer.getByLabel('预期交付结果').fill('The shop is built.');
      await drawer.getByRole('button', { name: '关闭节点抽屉' }).click();
      await page.getByRole('button', { name: '保存并运行' }).click();
      await page.waitForURL(/\/automation\/workflows$/);

      const [run] = await invoke<{ id: string }[]>(page, 'list_automation_workflow_runs', {
        workflowId: null,
      });
      await expect
        .poll(
          async () =>
            (
              await invoke<{ run: { status: string } }>(page, 'get_automation_workflow_run_detail', {
                workflowRunId: run.id,
              })
            ).run.status,
          { timeout: 200000, interval: 2000 },
        )
        .toMatch(/^(completed|failed)$/);
      await page
        .locator(`[data-run-canvas="${run.id}"] [data-run-node][data-status="completed"]`)
        .waitFor({ timeout: 20000 });
      await page.getByRole('button', { name: '展开日志侧栏' }).click();
      const log = page.getByRole('complementary', { name: 'Execution Log' });
      await log.getByText('Step done.').first().waitFor({ timeout: 20000 });
      expect(await seriousAxeFindings(page)).toEqual([]);
      expect(pageErrors).toEqual([]);
    },
  );
});
