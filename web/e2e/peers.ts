// The real agent CLIs for the e2e runs: the loopback fake model server, and a program's
// environment that points the CLIs at it and at nothing else.

import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Quarrow } from './harness';
// The variables that point the CLIs at the fake, shared with the benchmarks that run a real CLI.
import fakeModelsEnv from './fake-models-env.json' with { type: 'json' };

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
  const drop = fakeModelsEnv.drop.map(({ pattern, flags }) => new RegExp(pattern, flags));
  for (const name of Object.keys(q.env)) if (drop.some((d) => d.test(name))) delete q.env[name];
  const url = `http://127.0.0.1:${port}`;
  q.env.PATH = `${peersBin}:${process.env.PATH ?? ''}`;
  for (const [name, value] of Object.entries(fakeModelsEnv.set)) q.env[name] = value.replace('{url}', url);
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
