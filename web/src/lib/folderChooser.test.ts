import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  answerFolderDialog,
  chooseWorkspaceFolder,
  folderDialogOpen,
  NO_DISPLAY_FOR_DIALOGS,
} from './folderChooser';
import { VERDICT_WAIT } from './verdictWait';

const picked = { name: 'app', rootPath: '/src/app' };

function place(where: 'own window' | 'browser on Quarrow' | 'no Quarrow') {
  const globals: Record<string, unknown> = {};
  if (where !== 'no Quarrow') globals.__QUARROW_SHELL__ = {};
  if (where === 'own window') globals.__QUARROW_WINDOW__ = true;
  vi.stubGlobal('window', globals);
}

afterEach(() => {
  answerFolderDialog(null);
  vi.unstubAllGlobals();
});

describe('choosing a workspace folder', () => {
  it.each([
    // Where the page is, what the native chooser does, and who answers.
    ['own window', 'answers', 'chooser'],
    ['own window', 'finds no display', 'dialog'],
    ['browser on Quarrow', 'answers', 'dialog'],
    ['no Quarrow', 'answers', 'chooser'],
  ] as const)('in %s where the chooser %s, the %s answers', async (where, chooser, answers) => {
    place(where);
    const pickWorkspaceFolder = vi.fn(() =>
      chooser === 'answers' ? Promise.resolve(picked) : Promise.reject(NO_DISPLAY_FOR_DIALOGS),
    );
    const result = chooseWorkspaceFolder({ pickWorkspaceFolder });
    if (answers === 'dialog') {
      await vi.waitFor(() => expect(folderDialogOpen()).toBe(true), VERDICT_WAIT);
      answerFolderDialog({ name: 'typed', rootPath: '/typed' });
      await expect(result).resolves.toEqual({ name: 'typed', rootPath: '/typed' });
      expect(folderDialogOpen()).toBe(false);
    } else {
      await expect(result).resolves.toEqual(picked);
      expect(folderDialogOpen()).toBe(false);
    }
    // The dialog never asks the chooser: it hands the native side a typed path.
    expect(pickWorkspaceFolder).toHaveBeenCalledTimes(where === 'browser on Quarrow' ? 0 : 1);
  });

  it("passes the chooser's other refusals on, and a second question cancels the first", async () => {
    place('own window');
    await expect(
      chooseWorkspaceFolder({ pickWorkspaceFolder: () => Promise.reject('目录不存在：/x') }),
    ).rejects.toBe('目录不存在：/x');
    place('browser on Quarrow');
    const first = chooseWorkspaceFolder({ pickWorkspaceFolder: vi.fn() });
    const second = chooseWorkspaceFolder({ pickWorkspaceFolder: vi.fn() });
    await expect(first).resolves.toBeNull();
    answerFolderDialog(picked);
    await expect(second).resolves.toEqual(picked);
  });
});
