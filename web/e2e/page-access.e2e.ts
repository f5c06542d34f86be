// What a page open while Quarrow is down tells whoever takes its address: a real `quarrow
// --headless`, stopped under an open Chromium page, and a server of the test's on the very address
// and port the page keeps reconnecting to.

import { createHash } from 'node:crypto';
import { createServer, type Server } from 'node:http';
import type { Socket } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Quarrow, answersAgain, shownWorkbench } from './harness';

// The text frames a browser's WebSocket sends (always masked), read off the stream.
function framesOf(buffer: Buffer): { texts: string[]; rest: Buffer } {
  const texts: string[] = [];
  let at = 0;
  while (buffer.length - at >= 6) {
    const opcode = buffer[at] & 0x0f;
    let length = buffer[at + 1] & 0x7f;
    let head = 2;
    if (length === 126) {
      length = buffer.readUInt16BE(at + 2);
      head = 4;
    } else if (length === 127) {
      length = Number(buffer.readBigUInt64BE(at + 2));
      head = 10;
    }
    if (buffer.length - at < head + 4 + length) break;
    const mask = buffer.subarray(at + head, at + head + 4);
    const body = Buffer.from(buffer.subarray(at + head + 4, at + head + 4 + length));
    for (let i = 0; i < body.length; ++i) body[i] ^= mask[i % 4];
    if (opcode === 1) texts.push(body.toString('utf8'));
    at += head + 4 + length;
  }
  return { texts, rest: buffer.subarray(at) };
}

function textFrame(text: string): Buffer {
  const body = Buffer.from(text);
  const head =
    body.length < 126
      ? Buffer.from([0x81, body.length])
      : Buffer.from([0x81, 126, body.length >> 8, body.length & 255]);
  return Buffer.concat([head, body]);
}

// Takes Quarrow's address: accepts the page's socket and answers its hello as an impostor can,
// with a challenge whose proof it cannot make.
function impostor(
  host: string,
  port: number,
  heard: string[],
): Promise<{ server: Server; sockets: Set<Socket> }> {
  const sockets = new Set<Socket>();
  const server = createServer((_req, res) => res.end());
  server.on('upgrade', (req, socket: Socket) => {
    sockets.add(socket);
    const accept = createHash('sha1')
      .update(String(req.headers['sec-websocket-key']) + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11')
      .digest('base64');
    socket.write(
      `HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`,
    );
    let pending: Buffer = Buffer.alloc(0);
    socket.on('data', (data: Buffer) => {
      const { texts, rest } = framesOf(Buffer.concat([pending, data]));
      pending = rest;
      for (const text of texts) {
        heard.push(text);
        if (text.includes('"hello"'))
          socket.write(
            textFrame(JSON.stringify({ challenge: { nonce: 'ab'.repeat(32), proof: 'cd'.repeat(32) } })),
          );
      }
    });
    socket.on('error', () => {});
  });
  return new Promise((resolve) => server.listen(port, host, () => resolve({ server, sockets })));
}

describe('a page whose Quarrow is down', () => {
  let q: Quarrow;
  beforeAll(async () => {
    q = new Quarrow();
    await q.start();
  });
  afterAll(async () => {
    await q?.stop();
  });

  it(
    'tells whoever took its address nothing it can use, and reconnects to Quarrow once it is back',
    { timeout: 120000 },
    async () => {
      const { page } = await q.open();
      await shownWorkbench(page);
      const credential = JSON.parse(
        await page.evaluate(() => localStorage.getItem('quarrow.pageCredential') ?? 'null'),
      ) as { id: string; key: string };
      const where = new URL(q.origin);
      await q.halt();
      const heard: string[] = [];
      const taken = await impostor(where.hostname, Number(where.port), heard);
      try {
        await expect.poll(() => heard.length, { timeout: 60000 }).toBeGreaterThan(0);
      } finally {
        for (const socket of taken.sockets) socket.destroy();
        await new Promise((r) => taken.server.close(r));
      }
      // It heard which credential and a nonce, never the key or a proof made with it.
      for (const text of heard) {
        expect(Object.keys(JSON.parse(text) as object)).toEqual(['hello']);
        expect(text).not.toContain(credential.key);
      }

      await q.start();
      await answersAgain(page);
      await shownWorkbench(page);
    },
  );
});
