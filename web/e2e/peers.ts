// The real agent CLIs for the e2e runs: the loopback fake model server, and a program's
// environment that points the CLIs at it and at nothing else.

import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Quarrow } from './harness';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const peersBin = join(repo, 'app/tests/peers/node_modules/.bin');
// Debian's python3 (scripts/setup installs it) rather than what PATH finds first: a version
// manager's shim costs more per start than the server it starts.
const python3 = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';

export interface FakeModels {
  port: number;
  stop(): void;
}

/** The loopback fake model server with `script` (its format: app/tests/peers/fake_models.py). */
export async function startFakeModels(dir: string, script: unknown): Promise<FakeModels> {
  const path = join(dir, 'script.json');
  writeFileSync(path, JSON.stringify(script));
  const child: ChildProcess = spawn(
    python3,
    [join(repo, 'app/tests/peers/fake_models.py'), '--script', path, '--exit-on-stdin-eof'],
    { stdio: ['pipe', 'pipe', 'inherit'] },
  );
  // Its first output line is its port.
  const line = await new Promise<string>((r) => createInterface({ input: child.stdout! }).once('line', r));
  return { port: Number(line.trim()), stop: () => child.stdin?.end() };
}

/**
 * Points the program's CLIs at the fake: Claude and Gemini by their variables (and Gemini's
 * settings), Codex by a provider in its configuration; whatever the machine sets for them is dropped.
 */
export function useFakeModels(q: Quarrow, port: number): void {
  if (!existsSync(join(peersBin, 'claude'))) throw new Error(`No CLIs in ${peersBin}; run scripts/setup.`);
  for (const name of Object.keys(q.env))
    if (/^(ANTHROPIC_|CLAUDE|OPENAI_|CODEX_|GEMINI_|GOOGLE_)/.test(name) || /_proxy$/i.test(name))
      delete q.env[name];
  const url = `http://127.0.0.1:${port}`;
  Object.assign(q.env, {
    PATH: `${peersBin}:${process.env.PATH ?? ''}`,
    ANTHROPIC_BASE_URL: url,
    ANTHROPIC_API_KEY: 'fake-key',
    CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: '1',
    DISABLE_TELEMETRY: '1',
    DISABLE_AUTOUPDATER: '1',
    DISABLE_ERROR_REPORTING: '1',
    CLAUDE_CODE_MAX_RETRIES: '0',
    FAKE_API_KEY: 'fake-key',
    GEMINI_API_KEY: 'fake-key',
    GOOGLE_GEMINI_BASE_URL: url,
    GEMINI_CLI_TRUST_WORKSPACE: 'true',
    GEMINI_CLI_NO_RELAUNCH: 'true',
    NO_BROWSER: 'true',
    NO_PROXY: '127.0.0.1,localhost',
    no_proxy: '127.0.0.1,localhost',
  });
  const geminiHome = join(q.env.HOME as string, '.gemini');
  mkdirSync(geminiHome, { recursive: true });
  writeFileSync(
    join(geminiHome, 'settings.json'),
    JSON.stringify({
      security: { auth: { selectedType: 'gemini-api-key' } },
      privacy: { usageStatisticsEnabled: false },
      telemetry: { enabled: false },
      general: { enableAutoUpdate: false, enableAutoUpdateNotification: false, maxAttempts: 1 },
    }),
  );
  const codexHome = join(q.env.HOME as string, '.codex');
  mkdirSync(codexHome, { recursive: true });
  writeFileSync(
    join(codexHome, 'config.toml'),
    [
      'model = "fake-model"',
      'model_provider = "fake"',
      'check_for_update_on_startup = false',
      '[analytics]',
      'enabled = false',
      '[features]',
      'plugins = false',
      '[model_providers.fake]',
      'name = "fake"',
      `base_url = "${url}/v1"`,
      'wire_api = "responses"',
      'env_key = "FAKE_API_KEY"',
      'request_max_retries = 0',
      'stream_max_retries = 0',
      'supports_websockets = false',
      '',
    ].join('\n'),
  );
}
