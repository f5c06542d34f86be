import { GitWorkbench } from './GitWorkbench';

/** The git drawer, drawn over the whole window while it is open. */
export function GitDrawer() {
  return <GitWorkbench />;
}
