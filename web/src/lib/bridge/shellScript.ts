// The shell object the desktop shell injects: built as a classic script (shellEntry.ts, bundled by
// vite.bridge.config.ts) that the native side serves at /__quarrow/bridge.js and puts first in
// <head>, so `window.__QUARROW_SHELL__` exists before the page's modules run. Calls and events
// travel over the shell's WebSocket: {id, cmd, args} answered once by {id, result} or {id, error},
// and pushed {event, payload}. Each socket first runs the handshake of pageProof.ts: nothing else
// goes out until Quarrow has proven itself and the page has.

import {
  SHELL_GLOBAL,
  type QuarrowShell,
  type ShellUpdate,
  type ShellWindow,
  type UpdateProgress,
} from './shell';
import type { Unsubscribe } from './types';
import { runHandshake, type HandshakeFrame, type PageAccessHost } from './pageProof';

export const UPDATER_PROGRESS_EVENT = 'quarrow://updater-progress';
export const CONNECTION_LOST = '与 Quarrow 的连接已断开';

/** A call refused because the page lost its Quarrow: the connection notice already says so. */
export function isConnectionLost(error: unknown): boolean {
  const text = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return text.includes(CONNECTION_LOST);
}

// What the page shows while it has no connection: the socket was refused (the page holds no
// access key) or was lost after it worked (Quarrow stopped).
export type ConnectionNotice = 'refused' | 'lost';
// Reconnection goes on while the page is open, each wait twice the last up to this: Quarrow may be
// back after any downtime (a restart, an update, a laptop that slept).
export const RECONNECT_MAX_WAIT_MS = 5000;
// A call Quarrow does not answer in this time fails, so nothing waits on it for ever. It is above
// the longest work a call may do (a CLI process may run five minutes).
export const CALL_TIME_LIMIT_MS = 10 * 60 * 1000;
export const callTimedOut = (cmd: string) =>
  `Quarrow did not answer ${cmd} within ${CALL_TIME_LIMIT_MS / 60000} minutes`;

// The part of a WebSocket the script uses.
export interface ShellSocket {
  onopen: ((ev: Event) => unknown) | null;
  onmessage: ((ev: MessageEvent) => unknown) | null;
  onclose: ((ev: CloseEvent) => unknown) | null;
  send(text: string): void;
  close(): void;
}

// What the script takes from the page's window; tests hand in their own.
export interface ShellHost {
  target: object; // where the shell object is installed
  location: { protocol: string; host: string };
  openSocket(url: string): ShellSocket;
  setTimeout(run: () => void, ms: number): void;
  // A timer that can be called off: the calls' time limits.
  startTimer(run: () => void, ms: number): () => void;
  reportError(err: unknown): void;
  // Shows the notice, or takes it away (null).
  showNotice(notice: ConnectionNotice | null): void;
  // Loads the page again: after a lost connection it missed events, so what it shows is stale.
  reload(): void;
  // The page's credential and its proofs.
  access: PageAccessHost;
}

interface PendingCall {
  resolve(value: unknown): void;
  reject(reason: unknown): void;
  sent: boolean;
  text: string;
  stopTimer(): void;
}

interface Incoming {
  id?: number;
  event?: unknown;
  payload?: unknown;
  result?: unknown;
  error?: unknown;
}

export function installShell(host: ShellHost): void {
  if (SHELL_GLOBAL in host.target) return;
  const pending = new Map<number, PendingCall>();
  const outbox: number[] = []; // ids waiting for the socket
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  let socket: ShellSocket | null = null;
  let open = false;
  let nextId = 1;
  let retries = 0;
  let everOpened = false;
  let assetToken = '';

  function connect(): void {
    const scheme = host.location.protocol === 'https:' ? 'wss://' : 'ws://';
    const s = host.openSocket(scheme + host.location.host + '/__quarrow/ipc');
    socket = s;
    const proven = () => {
      // Quarrow closes a page that fell behind (or it was started again): the page missed events.
      const reopened = everOpened;
      open = true;
      everOpened = true;
      retries = 0;
      host.showNotice(null);
      while (outbox.length) {
        const id = outbox.shift() as number;
        const call = pending.get(id);
        if (!call) continue;
        call.sent = true;
        s.send(call.text);
      }
      if (reopened) host.reload();
    };
    const handshake = runHandshake(s, host.access, {
      proven,
      token: (token) => {
        assetToken = token;
      },
    });
    s.onopen = () => handshake.start();
    s.onmessage = (message) => {
      let msg: Incoming;
      try {
        msg = JSON.parse(String(message.data)) as Incoming;
      } catch {
        return;
      }
      if (!open || handshake.takes(msg as HandshakeFrame)) {
        handshake.frame(msg as HandshakeFrame);
        return;
      }
      if (typeof msg.event === 'string') {
        const set = listeners.get(msg.event);
        if (!set) return;
        for (const handler of Array.from(set)) {
          try {
            handler(msg.payload);
          } catch (err) {
            host.reportError(err);
          }
        }
        return;
      }
      const call = msg.id === undefined ? undefined : pending.get(msg.id);
      if (!call || msg.id === undefined) return;
      pending.delete(msg.id);
      if (Object.prototype.hasOwnProperty.call(msg, 'error')) call.reject(msg.error);
      else call.resolve(msg.result);
    };
    s.onclose = () => {
      // Answers to calls already sent can never arrive; queued calls fail too when
      // the socket never opened, so a refused page does not wait forever.
      const neverOpened = !open;
      open = false;
      socket = null;
      for (const [id, call] of Array.from(pending)) {
        if (call.sent || neverOpened) {
          pending.delete(id);
          call.reject(CONNECTION_LOST);
        }
      }
      outbox.length = 0;
      for (const [id, call] of pending) if (!call.sent) outbox.push(id);
      host.showNotice(everOpened ? 'lost' : 'refused');
      const delay = Math.min(RECONNECT_MAX_WAIT_MS, 200 * Math.pow(2, Math.min(retries++, 16)));
      host.setTimeout(connect, delay);
    };
  }

  function invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      let text: string;
      try {
        text = JSON.stringify({ id, cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (err) {
        reject(String(err));
        return;
      }
      const call: PendingCall = {
        resolve: (value) => {
          call.stopTimer();
          resolve(value);
        },
        reject: (reason) => {
          call.stopTimer();
          reject(reason);
        },
        sent: false,
        text,
        stopTimer: () => {},
      };
      call.stopTimer = host.startTimer(() => {
        if (pending.get(id) !== call) return;
        pending.delete(id);
        const queued = outbox.indexOf(id);
        if (queued >= 0) outbox.splice(queued, 1);
        reject(callTimedOut(String(cmd)));
      }, CALL_TIME_LIMIT_MS);
      pending.set(id, call);
      if (open && socket) {
        call.sent = true;
        socket.send(text);
      } else {
        outbox.push(id);
      }
    });
  }

  function listen<T>(event: string, handler: (payload: T) => void): Promise<Unsubscribe> {
    const name = String(event);
    let set = listeners.get(name);
    if (!set) {
      set = new Set();
      listeners.set(name, set);
    }
    const entry = (payload: unknown) => handler(payload as T);
    set.add(entry);
    const own = set;
    return Promise.resolve(() => {
      own.delete(entry);
      if (own.size === 0 && listeners.get(name) === own) listeners.delete(name);
    });
  }

  // The shell's own commands take no arguments from the page.
  const plugin =
    <T>(name: string) =>
    () =>
      invoke('plugin:' + name, {}) as Promise<T>;
  const windowControls: ShellWindow = {
    minimize: plugin<void>('window|minimize'),
    toggleMaximize: plugin<void>('window|toggle_maximize'),
    close: plugin<void>('window|close'),
    startDragging: plugin<void>('window|start_dragging'),
    isMaximized: plugin<boolean>('window|is_maximized'),
    isFocused: plugin<boolean>('window|is_focused'),
    onResized: (cb) => listen('quarrow://window-resized', cb),
    onFocusChanged: (cb) => listen('quarrow://window-focus', cb),
  };
  const shell: QuarrowShell = {
    invoke,
    listen,
    // The token rides along: an image's request can carry no other proof.
    convertFileSrc: (path) =>
      '/__quarrow/asset/' + encodeURIComponent(String(path)) + '?t=' + encodeURIComponent(assetToken),
    window: Object.freeze(windowControls),
    app: Object.freeze({
      getName: plugin<string>('app|name'),
      getVersion: plugin<string>('app|version'),
      getIdentifier: plugin<string>('app|identifier'),
    }),
    notification: Object.freeze({
      isPermissionGranted: plugin<boolean>('notification|is_permission_granted'),
      requestPermission: plugin<'granted' | 'denied' | 'default'>('notification|request_permission'),
      sendNotification: (n: { title: string; body?: string } | string) => {
        const value = typeof n === 'string' ? { title: n } : n || { title: '' };
        return invoke('plugin:notification|notify', {
          title: String(value.title ?? ''),
          body: String((value as { body?: unknown }).body ?? ''),
        }) as Promise<void>;
      },
    }),
    process: Object.freeze({ relaunch: plugin<void>('process|restart') }),
    access: Object.freeze({ endAll: plugin<void>('access|end_all') }),
    updater: Object.freeze({
      configured: plugin<boolean>('updater|configured'),
      check: plugin<ShellUpdate | null>('updater|check'),
      // Progress of every download comes as one event; each call keeps only its own handle's.
      downloadAndInstall: async (rid: number, onEvent: (progress: UpdateProgress) => void) => {
        const off = await listen<{ rid?: unknown } & UpdateProgress>(UPDATER_PROGRESS_EVENT, (p) => {
          if (p && p.rid === rid) onEvent(p);
        });
        try {
          await invoke('plugin:updater|download_and_install', { rid });
        } finally {
          off();
        }
      },
      close: (rid: number) => invoke('plugin:updater|close', { rid }).then(() => undefined),
    }),
  };
  Object.defineProperty(host.target, SHELL_GLOBAL, { value: Object.freeze(shell), enumerable: false });
  connect();
}
