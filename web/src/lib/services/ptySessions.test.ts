import { afterEach, describe, expect, it, vi } from 'vitest';

const fake = vi.hoisted(() => ({ writePtyInput: vi.fn(), onPtyOutput: vi.fn(), ensurePtySession: vi.fn() }));
vi.mock('../bridge', () => ({ bridge: fake }));

import { attachPtySession, listenToPtyOutput, ptyInputWriter } from './ptySessions';

afterEach(() => vi.resetAllMocks());

// Each write answers when the test says so.
function heldWrites() {
  const answers: { resolve(): void; reject(e: unknown): void }[] = [];
  fake.writePtyInput.mockImplementation(
    () => new Promise<void>((resolve, reject) => answers.push({ resolve, reject })),
  );
  return answers;
}
const sent = () => fake.writePtyInput.mock.calls.map(([request]) => (request as { data: string }).data);
const settle = () => new Promise((r) => setTimeout(r, 0));

describe('pty input writer', () => {
  it('keeps one write in flight and sends what was typed meanwhile as the next', async () => {
    const answers = heldWrites();
    const type = ptyInputWriter('t1', () => {});
    type('l');
    type('s');
    type(' -a');
    expect(sent()).toEqual(['l']);
    answers[0].resolve();
    await settle();
    expect(sent()).toEqual(['l', 's -a']);
    answers[1].resolve();
    await settle();
    expect(fake.writePtyInput).toHaveBeenCalledTimes(2);
    expect(fake.writePtyInput.mock.calls[0][0]).toEqual({ terminalTabId: 't1', data: 'l' });
  });

  it('reports a refused write and goes on with the next', async () => {
    const answers = heldWrites();
    const report = vi.fn();
    const type = ptyInputWriter('t1', report);
    type('a');
    type('b');
    answers[0].reject(new Error('session closed'));
    await settle();
    expect(report).toHaveBeenCalledWith(new Error('session closed'));
    expect(sent()).toEqual(['a', 'b']);
  });
});

interface Piece {
  terminalTabId: string;
  data: string;
  stream: string;
  seq: number;
}
const piece = (terminalTabId: string, seq: number, data: string): Piece => ({
  terminalTabId,
  data,
  stream: 'stdout',
  seq,
});

describe('pty output', () => {
  it("passes only the tab's own output, and removes a listener set up after it stopped", async () => {
    let emit: (event: Piece) => void = () => {};
    let answer: (off: () => void) => void = () => {};
    fake.onPtyOutput.mockImplementation((cb: typeof emit) => {
      emit = cb;
      return new Promise((resolve) => (answer = resolve));
    });
    const got: string[] = [];
    const stop = listenToPtyOutput('t1', (piece) => got.push(piece.data));
    emit(piece('t2', 1, 'other'));
    emit(piece('t1', 1, 'mine'));
    expect(got).toEqual(['mine']);
    stop();
    const off = vi.fn();
    answer(off);
    await settle();
    expect(off).toHaveBeenCalledOnce();
  });

  // The kept output answers after pieces it already holds went by, and before pieces it does not.
  it('joins the kept output and the pieces around its answer without a gap or a double', async () => {
    let emit: (event: Piece) => void = () => {};
    fake.onPtyOutput.mockImplementation(async (cb: typeof emit) => {
      emit = cb;
      return () => {};
    });
    let attached: (value: { output: string; last: number }) => void = () => {};
    fake.ensurePtySession.mockReturnValue(new Promise((resolve) => (attached = resolve)));
    const shown: string[] = [];
    const report = vi.fn();
    attachPtySession({ terminalTabId: 't1', cols: 80, rows: 24 }, (data) => shown.push(data), report);
    await settle();
    emit(piece('t1', 2, 'b'));
    emit(piece('t1', 3, 'c'));
    emit(piece('t2', 4, 'other'));
    expect(shown).toEqual([]);
    attached({ output: 'ab', last: 2 });
    await settle();
    emit(piece('t1', 4, 'd'));
    expect(shown.join('')).toBe('abcd');
    expect(report).not.toHaveBeenCalled();
  });
});
