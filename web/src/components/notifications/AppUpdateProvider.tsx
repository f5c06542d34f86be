import type { ReactNode } from 'react';

/** Frame of the update provider; the update checks live here once the updater views exist. */
export function AppUpdateProvider({ children }: { children: ReactNode }) {
  return <>{children}</>;
}
