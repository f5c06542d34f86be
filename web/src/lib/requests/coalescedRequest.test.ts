import { describe, expect, it } from 'vitest';
import { RequestCoalescer, type KeyedAnswer } from './coalescedRequest';

function harness() {
  const asked: string[] = [];
  const pending: { key: string; settle: (ok: boolean) => void }[] = [];
  const answers: KeyedAnswer<string>[] = [];
  const coalescer = new RequestCoalescer<string, string>(
    (key) => key,
    (key) =>
      new Promise<string>((resolve, reject) => {
        asked.push(key);
        pending.push({
          key,
          settle: (ok) => (ok ? resolve(`stats of ${key}`) : reject(new Error('no logs'))),
        });
      }),
    (a) => answers.push(a),
  );
  const finish = async (ok = true) => {
    pending.shift()?.settle(ok);
    await new Promise((r) => setTimeout(r, 0));
  };
  return { coalescer, asked, answers, finish };
}

describe('RequestCoalescer', () => {
  it('answers a burst of changes during a request with one request for the newest key', async () => {
    const h = harness();
    h.coalescer.want('current 7d');
    h.coalescer.want('all 7d');
    h.coalescer.want('all all');
    h.coalescer.want('all all refresh');
    expect(h.asked).toEqual(['current 7d']);
    await h.finish();
    // The first answer is for a key no longer wanted: it is dropped.
    expect(h.answers).toEqual([]);
    expect(h.asked).toEqual(['current 7d', 'all all refresh']);
    await h.finish();
    expect(h.answers).toEqual([{ key: 'all all refresh', value: 'stats of all all refresh', error: null }]);
  });

  it('asks nothing again when the key came back before the request ended, and passes failures on', async () => {
    const h = harness();
    h.coalescer.want('a');
    h.coalescer.want('b');
    h.coalescer.want('a');
    await h.finish(false);
    expect(h.asked).toEqual(['a']);
    expect(h.answers).toEqual([{ key: 'a', value: null, error: 'no logs' }]);
  });

  it('keeps nothing once closed, and a null key asks nothing', async () => {
    const h = harness();
    h.coalescer.want(null);
    expect(h.asked).toEqual([]);
    h.coalescer.want('a');
    h.coalescer.setOpen(false);
    await h.finish();
    expect(h.answers).toEqual([]);
  });
});
