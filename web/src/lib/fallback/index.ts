// The browser fallback: the bridge's implementation when the page runs without the desktop shell.
// Until it answers from page-local data, every member rejects with a text that says why.

import { desktopBridge, type BridgeMethod, type PageBridge } from '../bridge/desktop';

export function fallbackUnavailableText(method: string): string {
  return `${method} needs the Quarrow desktop shell; the browser fallback cannot answer it yet.`;
}

function build(): PageBridge {
  const members: Record<string, () => Promise<never>> = {};
  for (const method of Object.keys(desktopBridge) as BridgeMethod[]) {
    members[method] = () => Promise.reject(new Error(fallbackUnavailableText(method)));
  }
  return members as unknown as PageBridge;
}

export const browserFallback: PageBridge = build();
