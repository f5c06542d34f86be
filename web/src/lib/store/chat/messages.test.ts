import { describe, expect, it } from 'vitest';
import type { ChatImageArtifact } from '../../bridge/types';
import { blockField } from '../../chat/blocks';
import { message } from '../testSupport';
import { reduceMessages } from './messages';

const artifact = (id: string) => ({ id, path: `/img/${id}.png` }) as unknown as ChatImageArtifact;

describe('message changes', () => {
  it('changes only the messages an action names and keeps the others as they were', () => {
    const asking = message({
      role: 'assistant',
      blocks: [
        { kind: 'approvalRequest', requestId: 'r1', state: 'pending' },
        { kind: 'approvalRequest', requestId: 'r2', state: 'pending' },
      ],
    });
    const other = message({ role: 'user', content: 'hi' });
    const list = [other, asking];

    const approved = reduceMessages(list, { type: 'setApprovalState', requestId: 'r1', state: 'approved' });
    // Callers send a blocks update for each message that changed, found by identity.
    expect(approved[0]).toBe(other);
    expect(approved[1].blocks?.map((b) => blockField(b, 'state'))).toEqual(['approved', 'pending']);
    expect(reduceMessages(list, { type: 'setApprovalState', requestId: 'none', state: 'x' })[1]).toBe(asking);

    const renamed = reduceMessages(list, { type: 'rename', fromId: asking.id, toId: 'native' });
    expect(renamed.map((m) => m.id)).toEqual([other.id, 'native']);
    expect(renamed[0]).toBe(other);
  });

  it('adds each saved image once, after the blocks the reply had', () => {
    const reply = message({ role: 'assistant', blocks: [{ kind: 'image', artifact: artifact('a') }] });
    const [next] = reduceMessages([reply], {
      type: 'addImages',
      messageId: reply.id,
      artifacts: [artifact('a'), artifact('b'), artifact('b')],
    });
    expect(next.blocks?.map((b) => (blockField(b, 'artifact') as ChatImageArtifact).id)).toEqual(['a', 'b']);
  });

  it.each([
    ['a restarted reply replaces the text', true, 'new'],
    ['a chunk extends the text', false, 'oldnew'],
  ])('%s', (_name, replacesText, text) => {
    const reply = message({ role: 'assistant', content: 'old', rawContent: 'old', isStreaming: true });
    const [next] = reduceMessages([reply], {
      type: 'streamChunk',
      index: 0,
      chunk: 'new',
      blocks: null,
      replacesText,
    });
    expect(next).toMatchObject({ rawContent: text, content: text, isStreaming: true });
  });
});
