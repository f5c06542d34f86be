// One Chromium for the whole end-to-end run: every test file connects to it and takes a new
// context per test.

import { chromium, type BrowserServer } from 'playwright-core';
import type { TestProject } from 'vitest/node';
import chromiumArgs from './chromium-args.json' with { type: 'json' };

// The flags Debian's Chromium needs here (no sandbox as root, no traffic beyond the loopback).
export const CHROMIUM_ARGS: string[] = chromiumArgs;

declare module 'vitest' {
  export interface ProvidedContext {
    chromiumEndpoint: string;
  }
}

let server: BrowserServer | undefined;

export async function setup(project: TestProject): Promise<void> {
  server = await chromium.launchServer({
    executablePath: process.env.QUARROW_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
  });
  project.provide('chromiumEndpoint', server.wsEndpoint());
}

export async function teardown(): Promise<void> {
  await server?.close();
}
