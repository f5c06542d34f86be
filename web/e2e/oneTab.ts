// A Quarrow whose CLIs talk to the loopback fake model server, started on one workspace "demo"
// with one tab "tab-1" of the given CLI: where most of the turn tests begin.

import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll } from 'vitest';
import { Quarrow } from './harness';
import { startFakeModels, useFakeModels, type FakeModels } from './peers';
import { seedTerminalState } from './seed';

export interface OneTab {
  q: Quarrow;
  root: string;
}

/**
 * Starts it before the suite's tests with the fake's `script`, and stops both after them; `options`
 * go to the program's harness.
 */
export function quarrowWithOneTab(
  cli: string,
  script: unknown,
  options: ConstructorParameters<typeof Quarrow>[0] = {},
): OneTab {
  const one = {} as OneTab;
  let fake: FakeModels | undefined;
  beforeAll(async () => {
    one.q = new Quarrow(options);
    fake = await startFakeModels(one.q.root, script);
    useFakeModels(one.q, fake.port);
    one.root = join(one.q.root, 'demo');
    mkdirSync(one.root);
    await seedTerminalState(
      one.q,
      [{ id: 'ws-demo', name: 'demo', rootPath: one.root }],
      [{ id: 'tab-1', title: 'demo', workspaceId: 'ws-demo', selectedCli: cli }],
    );
    await one.q.start();
  });
  afterAll(async () => {
    await one.q?.stop();
    fake?.stop();
  });
  return one;
}
