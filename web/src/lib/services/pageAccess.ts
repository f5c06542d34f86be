import { getShell, hasInjectedShell } from '../bridge/shell';

/** Only Quarrow's own shell grants pages access; a plain browser has none to end. */
export const canEndPageAccess = (): boolean => hasInjectedShell();

/** Every page's access ends for good, this page's too; a new address is the way back in. */
export const endEveryPageAccess = (): Promise<void> => getShell().access.endAll();
