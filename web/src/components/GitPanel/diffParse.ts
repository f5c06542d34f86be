// Unified diffs of one file turned into lines for the viewer, paired for the side-by-side view,
// and the path shortening and status letters every git surface shares.

export type DiffLineType = 'hunk' | 'add' | 'del' | 'context' | 'meta';

export interface DiffLine {
  type: DiffLineType;
  oldLine: number | null;
  newLine: number | null;
  text: string;
}

export interface SideEntry {
  line: DiffLine;
  index: number;
}

export type SideRow =
  { kind: 'header'; entry: SideEntry } | { kind: 'pair'; left: SideEntry | null; right: SideEntry | null };

const HUNK = /^@@ -(\d+)(?:,\d+)? \+(\d+)(?:,\d+)? @@/;

export function parseUnifiedDiff(text: string): DiffLine[] {
  const out: DiffLine[] = [];
  let oldNo = 0;
  let newNo = 0;
  let inHunk = false;
  for (const line of text.split('\n')) {
    if (line.startsWith('@@')) {
      const m = HUNK.exec(line);
      if (m) {
        oldNo = Number(m[1]);
        newNo = Number(m[2]);
      }
      inHunk = true;
      out.push({ type: 'hunk', oldLine: null, newLine: null, text: line });
      continue;
    }
    if (!inHunk) continue;
    if (line.startsWith('+')) out.push({ type: 'add', oldLine: null, newLine: newNo++, text: line.slice(1) });
    else if (line.startsWith('-'))
      out.push({ type: 'del', oldLine: oldNo++, newLine: null, text: line.slice(1) });
    else if (line.startsWith(' '))
      out.push({ type: 'context', oldLine: oldNo++, newLine: newNo++, text: line.slice(1) });
    else if (line.startsWith('\\')) out.push({ type: 'meta', oldLine: null, newLine: null, text: line });
  }
  return out;
}

export function pairSideBySide(lines: DiffLine[]): SideRow[] {
  const rows: SideRow[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    if (line.type === 'hunk' || line.type === 'meta') {
      rows.push({ kind: 'header', entry: { line, index: i } });
      i++;
    } else if (line.type === 'context') {
      const entry = { line, index: i };
      rows.push({ kind: 'pair', left: entry, right: entry });
      i++;
    } else {
      const dels: SideEntry[] = [];
      const adds: SideEntry[] = [];
      while (i < lines.length && lines[i].type === 'del') dels.push({ line: lines[i], index: i++ });
      while (i < lines.length && lines[i].type === 'add') adds.push({ line: lines[i], index: i++ });
      for (let k = 0; k < Math.max(dels.length, adds.length); k++)
        rows.push({ kind: 'pair', left: dels[k] ?? null, right: adds[k] ?? null });
    }
  }
  return rows;
}

export function shortenPath(path: string, maxChars = 72, maxSegments = 4): string {
  const normalised = path.replace(/\/+/g, '/').trim();
  if (!normalised) return path;
  const chars = Math.max(12, maxChars);
  const segmentLimit = Math.max(1, maxSegments);
  const segments = normalised.split('/').filter(Boolean);
  if (segments.length <= segmentLimit && normalised.length <= chars) return normalised;
  let kept = segments.slice(-segmentLimit);
  while (kept.join('/').length > chars && kept.length > 1) kept = kept.slice(1);
  let text = kept.join('/');
  if (text.length > chars) text = text.slice(-Math.max(8, chars - 4));
  return `.../${text}`;
}

/** A git status reduced to one letter: A, D, R, T or M. */
export function statusLetter(status: string | undefined | null): 'A' | 'D' | 'R' | 'T' | 'M' {
  const s = (status ?? '').trim().toLowerCase();
  if (s === 'a' || s === 'added') return 'A';
  if (s === 'd' || s === 'deleted') return 'D';
  if (s === 'r' || s === 'renamed') return 'R';
  if (s === 't' || s === 'typechange') return 'T';
  return 'M';
}

/** The mark of a change row: "(A)", "(D)", "(R)", "(T)", and "(U)" for a modification. */
export function statusMark(status: string | undefined | null): string {
  const letter = statusLetter(status);
  return `(${letter === 'M' ? 'U' : letter})`;
}

/** Base name and extension of a file name: the extension after the last dot, lower-cased. */
export function splitFileName(path: string): { base: string; extension: string } {
  const name = path.split('/').pop() ?? '';
  const dot = name.lastIndexOf('.');
  if (dot <= 0 || dot === name.length - 1) return { base: name, extension: '' };
  return { base: name.slice(0, dot), extension: name.slice(dot + 1).toLowerCase() };
}

/** Where a floating tooltip sits: 10 px above its button, centred on it, 10 px from both edges. */
export function tooltipPlacement(
  button: { left: number; top: number; width: number },
  tooltipWidth: number,
  tooltipHeight: number,
  windowWidth: number,
): { left: number; top: number; arrowOffset: number } {
  const centre = button.left + button.width / 2;
  const half = tooltipWidth / 2;
  const clamped = Math.min(Math.max(centre, 10 + half), Math.max(10 + half, windowWidth - 10 - half));
  return { left: clamped - half, top: button.top - 10 - tooltipHeight, arrowOffset: centre - clamped };
}
