import { availableParallelism } from 'node:os';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    // A test's limit tells a finished test from a hung one: several times what a loaded
    // two-core machine takes for the longest (about half a minute quiet), paid only when one hangs.
    testTimeout: 240_000,
    // A condition a loaded machine reaches late still passes; the test's own limit ends the rest.
    expect: { poll: { timeout: 20_000 } },
    hookTimeout: 240_000,
    // A test whose page lost its renderer to the machine (e2e/lostPages.ts prints why) runs once
    // more; any other failure stands.
    retry: { count: 1, condition: /Target crashed/ },
    // A file mostly waits on its Quarrow and the shared Chromium (about half a core
    // each): two files at once even on two cores, at most four.
    maxWorkers: Math.min(4, Math.max(2, Math.floor(availableParallelism() / 2))),
    globalSetup: ['e2e/browserServer.ts'],
  },
});
