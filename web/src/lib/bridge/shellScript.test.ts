import { describe, expect, it } from 'vitest';
import { SHELL_GLOBAL, type QuarrowShell } from './shell';
import {
  CALL_TIME_LIMIT_MS,
  CONNECTION_LOST,
  RECONNECT_MAX_WAIT_MS,
  callTimedOut,
  installShell,
  type ConnectionNotice,
  type ShellSocket,
} from './shellScript';
import type { PageAccessHost, PageCredential } from './pageProof';

interface Sent {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
}

// A WebSocket the test opens, answers and drops by hand.
class FakeSocket implements ShellSocket {
  onopen: ShellSocket['onopen'] = null;
  onmessage: ShellSocket['onmessage'] = null;
  onclose: ShellSocket['onclose'] = null;
  sent: Sent[] = [];
  closed = false;
  constructor(readonly url: string) {}
  send(text: string) {
    const frame = JSON.parse(text) as Sent & { hello?: unknown; proof?: unknown };
    if (frame.hello === undefined && frame.proof === undefined) this.sent.push(frame);
  }
  close() {
    this.closed = true;
  }
  // Opens and answers the handshake as Quarrow does (pageProof.test.ts checks the handshake itself).
  open() {
    this.onopen?.(new Event('open'));
    this.reply({ challenge: { nonce: 'ns', proof: 'server-proof' } });
    this.reply({ welcome: { credential: { id: 'next', key: 'k2' }, assetToken: 'tok' } });
  }
  reply(msg: unknown) {
    this.onmessage?.({ data: JSON.stringify(msg) } as MessageEvent);
  }
  drop() {
    this.onclose?.({} as CloseEvent);
  }
  calls() {
    return this.sent.map((m) => [m.cmd, m.args]);
  }
}

// Answers at once, so a socket opens within open().
function testAccess(): PageAccessHost {
  let held: PageCredential | null = { id: 'first', key: 'k1' };
  return {
    launchKey: () => null,
    dropLaunchKey: () => {},
    load: () => held,
    save: (c) => {
      held = c;
    },
    nonce: () => 'np',
    mac: (_key, message) => (message.startsWith('quarrow-server') ? 'server-proof' : 'page-proof'),
  };
}

function setUp() {
  const sockets: FakeSocket[] = [];
  const timers: { run: () => void; ms: number }[] = [];
  const errors: unknown[] = [];
  const notices: (ConnectionNotice | null)[] = [];
  const reloads: number[] = [];
  const limits = new Map<number, { run: () => void; ms: number }>();
  let nextLimit = 0;
  const target: Record<string, unknown> = {};
  installShell({
    target,
    location: { protocol: 'http:', host: '127.0.0.1:4242' },
    openSocket: (url) => {
      const s = new FakeSocket(url);
      sockets.push(s);
      return s;
    },
    setTimeout: (run, ms) => {
      timers.push({ run, ms });
    },
    startTimer: (run, ms) => {
      const key = nextLimit++;
      limits.set(key, { run, ms });
      return () => limits.delete(key);
    },
    reportError: (err) => errors.push(err),
    showNotice: (notice) => notices.push(notice),
    reload: () => reloads.push(sockets.length),
    access: testAccess(),
  });
  const shell = target[SHELL_GLOBAL] as QuarrowShell;
  return { target, shell, sockets, timers, errors, notices, limits, reloads };
}

const outcome = (p: Promise<unknown>) =>
  p.then(
    (v) => ['ok', v],
    (e: unknown) => ['err', e],
  );

describe('shell script', () => {
  it('connects once to the shell and cannot be replaced', () => {
    const { target, shell, sockets } = setUp();
    expect(sockets.map((s) => s.url)).toEqual(['ws://127.0.0.1:4242/__quarrow/ipc']);
    expect(() => {
      target[SHELL_GLOBAL] = null;
    }).toThrow();
    expect(target[SHELL_GLOBAL]).toBe(shell);
    expect(Object.keys(target)).toEqual([]);
  });

  it('queues calls until the socket opens and takes the first answer of each', async () => {
    const { shell, sockets } = setUp();
    const early = outcome(shell.invoke('get_storage_info'));
    const version = outcome(shell.app.getVersion());
    const s = sockets[0];
    expect(s.sent).toEqual([]);
    s.open();
    expect(s.calls()).toEqual([
      ['get_storage_info', {}],
      ['plugin:app|version', {}],
    ]);
    s.reply({ id: s.sent[1].id, result: '0.1.0' });
    s.reply({ id: s.sent[0].id, error: 'Workspace not found.' });
    s.reply({ id: s.sent[0].id, result: 'late duplicate' });
    expect(await early).toEqual(['err', 'Workspace not found.']);
    expect(await version).toEqual(['ok', '0.1.0']);
  });

  it('hands events to their listeners until they unlisten, and survives a failing one', async () => {
    const { shell, sockets, errors } = setUp();
    const s = sockets[0];
    s.open();
    const seen: unknown[] = [];
    const off = await shell.listen('app-state', (p) => seen.push(p));
    await shell.window.onFocusChanged((f) => seen.push(['focus', f]));
    await shell.listen('app-state', () => {
      throw new Error('listener broke');
    });
    s.reply({ event: 'app-state', payload: { n: 1 } });
    s.reply({ event: 'quarrow://window-focus', payload: false });
    s.reply({ event: 'other', payload: 0 });
    off();
    s.reply({ event: 'app-state', payload: { n: 2 } });
    expect(seen).toEqual([{ n: 1 }, ['focus', false]]);
    expect(errors).toHaveLength(2);
  });

  it('sends only the shell calls’ own arguments', () => {
    const { shell, sockets } = setUp();
    const s = sockets[0];
    s.open();
    void outcome((shell.window.minimize as (e: unknown) => Promise<void>)({ isTrusted: true }));
    void outcome(
      shell.notification.sendNotification({
        title: 'Codex finished',
        body: 'api • reply ready',
        extra: 1,
      } as {
        title: string;
      }),
    );
    expect(s.calls()).toEqual([
      ['plugin:window|minimize', {}],
      ['plugin:notification|notify', { title: 'Codex finished', body: 'api • reply ready' }],
    ]);
    expect(shell.convertFileSrc('/home/u/.local/share/quarrow/generated-images/a b.png')).toBe(
      '/__quarrow/asset/%2Fhome%2Fu%2F.local%2Fshare%2Fquarrow%2Fgenerated-images%2Fa%20b.png?t=tok',
    );
  });

  it('fails the calls in flight when the socket drops, reconnects later and sends what waited', async () => {
    const { shell, sockets, timers, reloads } = setUp();
    const s = sockets[0];
    s.open();
    expect(reloads).toEqual([]);
    const inFlight = outcome(shell.invoke('slow'));
    s.drop();
    expect(await inFlight).toEqual(['err', CONNECTION_LOST]);
    expect(timers).toHaveLength(1);
    timers.shift()?.run();
    const s2 = sockets[1];
    const queued = outcome(shell.invoke('after_reconnect', { a: 1 }));
    s2.open();
    expect(s2.calls()).toEqual([['after_reconnect', { a: 1 }]]);
    // Events went by while it was away: the page loads again, once the waiting calls are out.
    expect(reloads).toEqual([2]);
    s2.reply({ id: s2.sent[0].id, result: null });
    expect(await queued).toEqual(['ok', null]);

    // A socket that never opens (refused) does not leave calls waiting forever.
    s2.drop();
    timers.shift()?.run();
    const refused = outcome(shell.invoke('get_settings'));
    sockets[2].drop();
    expect(await refused).toEqual(['err', CONNECTION_LOST]);
    expect(timers[0].ms).toBeGreaterThan(200);
  });

  it('fails a call that is never answered once its time limit passes, and only that one', async () => {
    const { shell, sockets, limits } = setUp();
    const s = sockets[0];
    s.open();
    const lost = outcome(shell.invoke('append_chat_messages', { request: {} }));
    const answered = outcome(shell.invoke('get_settings'));
    expect([...limits.values()].map((l) => l.ms)).toEqual([CALL_TIME_LIMIT_MS, CALL_TIME_LIMIT_MS]);
    s.reply({ id: s.sent[1].id, result: 'ok' });
    expect(await answered).toEqual(['ok', 'ok']);
    expect(limits.size).toBe(1); // the answered call's limit was called off
    for (const limit of [...limits.values()]) limit.run();
    expect(await lost).toEqual(['err', callTimedOut('append_chat_messages')]);
    s.reply({ id: s.sent[0].id, result: 'too late' }); // a late answer changes nothing
  });

  it('shows why it is not connected, takes the notice away once connected, and never gives up', async () => {
    const { shell, sockets, timers, notices, reloads } = setUp();
    // Refused: the page was opened without the access cookie.
    sockets[0].drop();
    expect(notices).toEqual(['refused']);
    timers.shift()?.run();
    sockets[1].open();
    expect(notices).toEqual(['refused', null]);
    expect(reloads).toEqual([]); // the first connection that works has missed nothing
    // Lost: Quarrow went away after the page worked, and stays away for longer than any backoff.
    sockets[1].drop();
    expect(notices.at(-1)).toBe('lost');
    const waits: number[] = [];
    for (let i = 0; i < 40; ++i) {
      const next = timers.shift();
      expect(next).toBeDefined();
      waits.push(next?.ms ?? 0);
      next?.run();
      sockets[sockets.length - 1].drop();
    }
    expect(notices.at(-1)).toBe('lost');
    expect(waits.slice(0, 3)).toEqual([200, 400, 800]);
    expect(Math.max(...waits)).toBe(RECONNECT_MAX_WAIT_MS);
    expect(waits.at(-1)).toBe(RECONNECT_MAX_WAIT_MS);
    // A call made meanwhile waits for the connection and goes out once Quarrow is back.
    const settings = shell.invoke('get_settings');
    timers.shift()?.run();
    const back = sockets[sockets.length - 1];
    back.open();
    expect(reloads).toHaveLength(1);
    back.reply({ id: back.sent[0].id, result: 'ok' });
    expect(await outcome(settings)).toEqual(['ok', 'ok']);
  });

  it('rejects a call whose arguments cannot be sent, and installs only once', async () => {
    const { target, shell, sockets } = setUp();
    const circular: Record<string, unknown> = {};
    circular.self = circular;
    const [kind, reason] = await outcome(shell.invoke('x', circular));
    expect(kind).toBe('err');
    expect(String(reason)).toContain('circular');
    installShell({
      target,
      location: { protocol: 'http:', host: 'other' },
      openSocket: () => {
        throw new Error('a second install must not connect');
      },
      setTimeout: () => {},
      startTimer: () => () => {},
      reportError: () => {},
      showNotice: () => {},
      reload: () => {},
      access: testAccess(),
    });
    expect(target[SHELL_GLOBAL]).toBe(shell);
    expect(sockets).toHaveLength(1);
  });
});
