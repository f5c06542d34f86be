import { createHmac } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { handshakeMessage, runHandshake, type HandshakeFrame, type PageCredential } from './pageProof';

const mac = (key: string, message: string) =>
  createHmac('sha256', Buffer.from(key, 'hex')).update(message).digest('hex');
const HELD: PageCredential = { id: '1.aa', key: '11'.repeat(32) };

// A page holding `held` (or a launch key) and what it sent, kept and told.
function page(held: PageCredential | null, launch: string | null = null) {
  const sent: Record<string, unknown>[] = [];
  const saved: PageCredential[] = [];
  const tokens: string[] = [];
  let proven = 0;
  let closed = false;
  let launchKey = launch;
  const hs = runHandshake(
    { send: (t) => sent.push(JSON.parse(t) as Record<string, unknown>), close: () => (closed = true) },
    {
      launchKey: () => launchKey,
      dropLaunchKey: () => (launchKey = null),
      load: () => held,
      save: (c) => saved.push(c),
      nonce: () => 'np',
      mac,
    },
    { proven: () => ++proven, token: (t) => tokens.push(t) },
  );
  hs.start();
  return {
    hs,
    sent,
    saved,
    tokens,
    get proven() {
      return proven;
    },
    get closed() {
      return closed;
    },
    get launchKey() {
      return launchKey;
    },
  };
}
const challenge = (key: string, ns = 'ns'): HandshakeFrame => ({
  challenge: { nonce: ns, proof: mac(key, handshakeMessage('server', 'np', ns)) },
});
const grant = { credential: { id: '2.bb', key: '22'.repeat(32) }, assetToken: 'tok' };

describe('the page side of the handshake', () => {
  it('names its credential, proves only after the server did, and keeps the next one', () => {
    const p = page(HELD);
    expect(p.sent).toEqual([{ hello: { credential: HELD.id, nonce: 'np' } }]);
    p.hs.frame(challenge(HELD.key));
    expect(p.sent[1]).toEqual({ proof: mac(HELD.key, handshakeMessage('page', 'np', 'ns')) });
    expect(JSON.stringify(p.sent)).not.toContain(HELD.key);
    p.hs.frame({ welcome: grant });
    expect([p.proven, p.saved, p.tokens]).toEqual([1, [grant.credential], ['tok']]);
    p.hs.frame({ renew: { ...grant, credential: { id: '3.cc', key: '33'.repeat(32) } } });
    expect(p.saved.at(-1)?.id).toBe('3.cc');
  });

  it.each<[string, HandshakeFrame[]]>([
    ['a proof made without the secret', [challenge('99'.repeat(32))]],
    ['a welcome with no challenge', [{ welcome: grant }]],
    ['a challenge without a proof', [{ challenge: { nonce: 'ns' } }]],
  ])('tells an impostor nothing: %s', (_, frames) => {
    const p = page(HELD);
    for (const frame of frames) p.hs.frame(frame);
    expect(p.sent).toHaveLength(1); // the hello alone
    expect([p.closed, p.proven, p.saved]).toEqual([true, 0, []]);
  });

  it('redeems the launch key once, before any credential it holds, and drops it when refused', () => {
    const p = page(HELD, '44'.repeat(32));
    expect(p.sent[0]).toEqual({ hello: { credential: null, nonce: 'np' } });
    p.hs.frame(challenge('44'.repeat(32)));
    p.hs.frame({ welcome: grant });
    expect([p.proven, p.launchKey]).toEqual([1, null]);

    const used = page(null, '55'.repeat(32));
    used.hs.frame({ refused: '这个 Quarrow 地址已用过。' });
    expect([used.closed, used.launchKey]).toEqual([true, null]);
    // With nothing to prove with, nothing is sent.
    expect(page(null).closed).toBe(true);
  });
});
