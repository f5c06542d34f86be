// The page's side of the socket's handshake. The page keeps a credential in its own origin's
// storage and never sends its key: it says which credential it holds and a nonce, Quarrow answers
// with its own nonce and an HMAC of the key over both, and only a right answer gets the page's
// own HMAC back. So a server that took Quarrow's address (while Quarrow is down, or a local
// server the page was sent to) learns nothing it can use. Each credential works once: Quarrow
// answers a proof with the next one, and sends a new one now and then while the page stays.

export interface PageCredential {
  id: string;
  key: string;
}

export interface PageAccessHost {
  // The key of the launch address this page was opened with, until it was used or refused.
  launchKey(): string | null;
  dropLaunchKey(): void;
  load(): PageCredential | null;
  save(credential: PageCredential): void;
  nonce(): string; // 32 random bytes as hex
  // Hex of HMAC-SHA256 with the hex key; a test may answer at once.
  mac(keyHex: string, message: string): string | Promise<string>;
}

export interface HandshakeSocket {
  send(text: string): void;
  close(): void;
}

export interface HandshakeFrame {
  challenge?: { nonce?: unknown; proof?: unknown };
  welcome?: Grant;
  renew?: Grant;
  refused?: unknown;
}
interface Grant {
  credential?: { id?: unknown; key?: unknown };
  assetToken?: unknown;
}

export const handshakeMessage = (role: 'server' | 'page', pageNonce: string, serverNonce: string) =>
  `quarrow-${role}\n${pageNonce}\n${serverNonce}`;

const then = <T>(value: T | Promise<T>, run: (v: T) => void) =>
  value instanceof Promise ? value.then(run, () => undefined) : run(value);

export function runHandshake(
  socket: HandshakeSocket,
  access: PageAccessHost,
  on: { proven(): void; token(token: string): void },
) {
  let stage: 'idle' | 'hello' | 'proving' | 'proven' | 'over' = 'idle';
  let key = '';
  let nonce = '';
  let withLaunchKey = false;
  const end = () => {
    stage = 'over';
    socket.close();
  };
  const keep = (grant: Grant | undefined): boolean => {
    const c = grant?.credential;
    if (typeof c?.id !== 'string' || typeof c.key !== 'string') return false;
    access.save({ id: c.id, key: c.key });
    if (typeof grant?.assetToken === 'string') on.token(grant.assetToken);
    return true;
  };
  return {
    start() {
      const launch = access.launchKey();
      const held = launch ? null : access.load();
      // Nothing to prove with: the socket closes and the page says it has no access.
      if (!launch && !held) return end();
      withLaunchKey = launch !== null;
      key = launch ?? (held as PageCredential).key;
      nonce = access.nonce();
      stage = 'hello';
      socket.send(
        JSON.stringify({ hello: { credential: launch ? null : (held as PageCredential).id, nonce } }),
      );
    },
    // After the handshake, only a renewal is the handshake's.
    takes: (frame: HandshakeFrame) => frame.renew !== undefined,
    frame(frame: HandshakeFrame) {
      if (frame.refused !== undefined) {
        if (withLaunchKey) access.dropLaunchKey();
        return end();
      }
      if (stage === 'hello' && frame.challenge) {
        const { nonce: theirs, proof } = frame.challenge;
        if (typeof theirs !== 'string' || typeof proof !== 'string') return end();
        stage = 'proving';
        then(access.mac(key, handshakeMessage('server', nonce, theirs)), (expected) => {
          // A server that cannot prove it holds the secret hears nothing more.
          if (stage !== 'proving' || expected !== proof) return end();
          then(access.mac(key, handshakeMessage('page', nonce, theirs)), (mine) => {
            if (stage === 'proving') socket.send(JSON.stringify({ proof: mine }));
          });
        });
        return;
      }
      if (stage === 'proving' && frame.welcome) {
        if (!keep(frame.welcome)) return end();
        if (withLaunchKey) access.dropLaunchKey();
        stage = 'proven';
        on.proven();
        return;
      }
      if (stage === 'proven' && frame.renew) {
        keep(frame.renew);
        return;
      }
      end();
    },
  };
}
