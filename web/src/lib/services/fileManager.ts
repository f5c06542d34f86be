import { bridge, isDesktopShell } from '../bridge';

/** Shows a path in the desktop's file manager; false where the shell cannot. */
export const revealInFileManager = (path: string): Promise<boolean> => bridge.revealPathInFileManager(path);

/** Only the desktop shell has a file manager to show a path in. */
export const canRevealInFileManager = (): boolean => isDesktopShell();
