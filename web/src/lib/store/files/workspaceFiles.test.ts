import { describe, expect, it } from 'vitest';
import { started, withStoreTestClock } from '../testSupport';

withStoreTestClock();

describe('previews', () => {
  it('keeps open previews per tab with their modes', async () => {
    const { get, tabId } = await started();
    get().openChatFilePreview(tabId, '/docs/guide.MD');
    get().openChatFilePreview(tabId, '/src/main.ts');
    expect(get().chatFilePreviewsByTab[tabId]).toEqual({
      openTabs: ['docs/guide.MD', 'src/main.ts'],
      activePath: 'src/main.ts',
      modeByPath: { 'docs/guide.MD': 'preview', 'src/main.ts': 'code' },
    });
    get().closeChatFilePreviewTab(tabId, 'src/main.ts');
    expect(get().chatFilePreviewsByTab[tabId].activePath).toBe('docs/guide.MD');
    get().closeChatFilePreviewTab(tabId, 'docs/guide.MD');
    expect(get().chatFilePreviewsByTab[tabId]).toBeUndefined();
  });

  it('opens a file at a place once: in its text, until the editor has shown it', async () => {
    const { get, tabId } = await started();
    get().openChatFilePreview(tabId, 'docs/guide.md', { line: 40, column: 3 });
    expect(get().chatFilePreviewsByTab[tabId]).toMatchObject({
      activePath: 'docs/guide.md',
      modeByPath: { 'docs/guide.md': 'code' },
      jump: { path: 'docs/guide.md', line: 40, column: 3 },
    });
    get().clearChatFilePreviewJump(tabId);
    expect(get().chatFilePreviewsByTab[tabId].jump).toBeUndefined();
    get().openChatFilePreview(tabId, 'a.ts', { line: 2, column: 1 });
    get().openChatFilePreview(tabId, 'b.ts');
    expect(get().chatFilePreviewsByTab[tabId].jump).toBeUndefined();
  });

  it('keeps a backslash as a character of the name', async () => {
    const { get, tabId } = await started();
    get().openChatFilePreview(tabId, 'back\\slash.txt');
    get().openChatFilePreview(tabId, 'back/slash.txt');
    expect(get().chatFilePreviewsByTab[tabId].openTabs).toEqual(['back\\slash.txt', 'back/slash.txt']);
  });
});
