// How long a page test waits for what comes at once when the page is right and never when it is
// wrong (vi.waitFor's own second is a quiet machine's time): enough for a loaded two-core
// machine, paid only when the test fails.
export const VERDICT_WAIT = { timeout: 30_000 } as const;
