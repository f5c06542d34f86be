// The decisions of the file preview pane that need no view: its mode, the pending disk update's
// banner, the prompt text "Add to chat" writes, the symbol under the cursor and the media addresses.

export function isMarkdownPath(path: string): boolean {
  const name = path.split('/').pop() ?? '';
  const dot = name.lastIndexOf('.');
  if (dot <= 0 || dot === name.length - 1) return false;
  const ext = name.slice(dot + 1).toLowerCase();
  return ext === 'md' || ext === 'mdx';
}

export function paneMode(activePath: string | null, modeByPath: Record<string, string>): 'code' | 'preview' {
  if (!activePath) return 'code';
  const markdown = isMarkdownPath(activePath);
  const stored = modeByPath[activePath] ?? (markdown ? 'preview' : 'code');
  return stored === 'preview' && markdown ? 'preview' : 'code';
}

export function pendingBannerText(count: number): string {
  const base = 'A newer version was detected while you had unsaved edits.';
  return count > 1 ? `${base} (${count} updates)` : base;
}

export function addToChatText(draft: string, path: string): string {
  if (!draft) return `@${path}`;
  return /\s$/.test(draft) ? `${draft}@${path}` : `${draft}\n\n@${path}`;
}

const SYMBOL_CHAR = /[A-Za-z0-9_$]/;

export function symbolAt(text: string, offset: number, selection = ''): string {
  if (selection.trim()) return selection.trim();
  let start = offset;
  let end = offset;
  while (start > 0 && SYMBOL_CHAR.test(text[start - 1])) start--;
  while (end < text.length && SYMBOL_CHAR.test(text[end])) end++;
  return text.slice(start, end).trim();
}

/** Whether a key press is the save shortcut: Ctrl or Cmd with S, never with Alt. */
export function isSaveShortcut(e: {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
}): boolean {
  return (e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 's';
}

/** The addresses an image or PDF may be shown from, best first. */
export function mediaCandidates(assetPath: string, convert: (path: string) => string | null): string[] {
  const out: string[] = [];
  const add = (v: string | null) => {
    if (v && v.trim() && !out.includes(v)) out.push(v);
  };
  try {
    add(convert(assetPath));
  } catch {
    // The conversion is optional.
  }
  add(assetPath);
  if (assetPath.startsWith('/')) add(`file://${encodeURI(assetPath)}`);
  return out;
}
