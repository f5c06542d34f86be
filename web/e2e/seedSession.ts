// The commands an e2e run seeds a data folder with, through one `quarrow-invoke --session`: the core
// starts once for all of them, as the program would run them, one after another.

import { spawn, type ChildProcess } from 'node:child_process';
import { createInterface } from 'node:readline';

interface Due {
  cmd: string;
  resolve: (value: unknown) => void;
  reject: (error: Error) => void;
}

export class SeedSession {
  private readonly child: ChildProcess;
  private readonly due = new Map<number, Due>();
  private readonly exited: Promise<number | null>;
  private lastId = 0;
  private stderr = '';
  // The session runs a line as soon as it reads it; each seed waits for the one before.
  private queue: Promise<unknown> = Promise.resolve();

  constructor(invokeBinary: string, env: NodeJS.ProcessEnv) {
    this.child = spawn(invokeBinary, ['--session'], { env, stdio: ['pipe', 'pipe', 'pipe'] });
    this.child.stderr?.on('data', (data: Buffer) => (this.stderr += data.toString()));
    createInterface({ input: this.child.stdout! }).on('line', (line) => {
      const answer = JSON.parse(line) as { id?: number; result?: unknown; error?: string };
      const due = answer.id === undefined ? undefined : this.due.get(answer.id);
      if (!due) return; // a pushed event
      this.due.delete(answer.id!);
      if (answer.error === undefined) due.resolve(answer.result ?? null);
      else due.reject(new Error(`quarrow-invoke ${due.cmd} failed: ${answer.error}`));
    });
    this.exited = new Promise((resolve) =>
      this.child.once('exit', (code) => {
        for (const due of this.due.values())
          due.reject(
            new Error(`quarrow-invoke --session exited with ${code} during ${due.cmd}: ${this.stderr}`),
          );
        this.due.clear();
        resolve(code);
      }),
    );
  }

  run<T>(cmd: string, args: Record<string, unknown>): Promise<T> {
    const answer = this.queue.then(
      () =>
        new Promise<unknown>((resolve, reject) => {
          const id = ++this.lastId;
          this.due.set(id, { cmd, resolve, reject });
          this.child.stdin?.write(JSON.stringify({ id, cmd, args }) + '\n');
        }),
    );
    this.queue = answer.catch(() => {});
    return answer as Promise<T>;
  }

  /** Ends the input once every seed is answered, and waits for the core to write its files and exit. */
  async end(): Promise<void> {
    await this.queue;
    this.child.stdin?.end();
    const code = await this.exited;
    if (code !== 0) throw new Error(`quarrow-invoke --session exited with ${code}: ${this.stderr}`);
  }

  /** Stops a session that `end` never reached, as when a seed failed. */
  async kill(): Promise<void> {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGKILL');
    await this.exited;
  }
}
