import { bridge, isDesktopShell } from '../bridge';

/**
 * Saves exported agents as a JSON file: inside the shell into Downloads, and the answer is where
 * it went; the web view has no save dialog, so there the page downloads it and the answer is null.
 */
export async function saveAgentExport(name: string, text: string): Promise<string | null> {
  if (isDesktopShell()) {
    const saved = await bridge.saveTextToDownloads(name, text);
    return saved ? String(saved) : null;
  }
  const url = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.click();
  URL.revokeObjectURL(url);
  return null;
}
