// The skills browser's rules: each CLI's skills folder, skill folders, file kinds, the tree's
// width and the SKILL.md document.

import type { CliId } from '../../../lib/clis';
import { CLI_TABS } from './CliTabs';

export type SkillCli = CliId;

// In the settings tabs' order; each CLI keeps its skills under ~/.<id>/skills.
export const SKILL_TOOLS: { id: SkillCli; name: string; marker: string }[] = CLI_TABS.map((t) => ({
  id: t.id,
  name: t.name,
  marker: `/.${t.id}/skills`,
}));

export interface SkillItem {
  name?: string;
  displayName?: string | null;
  description?: string | null;
  path?: string;
  scope?: string | null;
  source?: string | null;
}

export const normalPath = (p: string) => p.trim().replaceAll('\\', '/');

export function skillsOfTool(skills: SkillItem[], marker: string): SkillItem[] {
  return skills.filter((s) => normalPath(s.path ?? '').includes(marker));
}

export function searchSkills(skills: SkillItem[], search: string): SkillItem[] {
  const needle = search.trim().toLowerCase();
  if (!needle) return skills;
  return skills.filter((s) =>
    [s.name, s.displayName, s.description, s.path]
      .map((v) => v ?? '')
      .join(' ')
      .toLowerCase()
      .includes(needle),
  );
}

/** The skills folder: the path of the first skill up to and including the last marker. */
export function skillRoot(found: SkillItem[], all: SkillItem[], marker: string): string | null {
  const from = found.length > 0 ? found : all;
  const lower = marker.toLowerCase();
  for (const s of from) {
    const path = normalPath(s.path ?? '');
    const at = path.toLowerCase().lastIndexOf(lower);
    if (at >= 0) return path.slice(0, at + marker.length);
  }
  return null;
}

// The native listing names a skill by its folder; a path to the SKILL.md file itself names the
// folder it lies in.
export function skillHome(path: string): string | null {
  const p = normalPath(path).replace(/\/+$/, '');
  if (!p) return null;
  return isSkillFile(p) ? skillFolder(p) : p;
}

export function skillFolder(path: string): string | null {
  const p = normalPath(path).replace(/\/+$/, '');
  const at = p.lastIndexOf('/');
  if (at < 0) return null;
  return at === 0 ? '/' : p.slice(0, at);
}

export type FileKind = 'image' | 'markdown' | 'text';

export function fileKind(path: string): FileKind {
  const name = normalPath(path).split('/').pop() ?? '';
  const dot = name.lastIndexOf('.');
  const ext = dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
  if (['png', 'jpg', 'jpeg', 'gif', 'svg', 'webp', 'avif', 'bmp', 'ico'].includes(ext)) return 'image';
  if (ext === 'md' || ext === 'mdx') return 'markdown';
  return 'text';
}

export function isSkillFile(path: string): boolean {
  const p = normalPath(path).toLowerCase();
  return p.endsWith('/skill.md') || p.split('/').pop() === 'skill.md';
}

export const TREE_WIDTH = 340;

/** The tree's width while dragging: below 120 collapses, up to 240 snaps to 240. */
export function dragWidth(start: number, delta: number, containerWidth: number): number {
  const limit = Math.max(0, Math.min(560, containerWidth - 360));
  const width = Math.min(limit, Math.max(0, start + delta));
  if (width < 120) return 0;
  return width < 240 ? Math.min(240, limit) : width;
}

export interface SkillDocument {
  title: string;
  description: string | null;
  metadata: { label: string; value: string }[];
  intro: string;
  sections: { title: string; body: string }[];
}

const unquote = (v: string) => {
  const t = v.trim();
  return (
    t.length >= 2 && ((t[0] === '"' && t.endsWith('"')) || (t[0] === "'" && t.endsWith("'")))
      ? t.slice(1, -1)
      : t
  ).trim();
};

export function readSkillDocument(raw: string): SkillDocument {
  let text = raw.replace(/\r\n/g, '\n').trim();
  const front = new Map<string, string>();
  const fm = /^---\n([\s\S]*?)\n---(?:\n|$)/.exec(text);
  if (fm) {
    let group: string | null = null;
    for (const line of fm[1].split('\n')) {
      const sub = /^ {2,}([A-Za-z0-9_-]+):\s*(.*)$/.exec(line);
      if (sub && group) {
        if (sub[2].trim()) front.set(`${group}.${sub[1]}`, unquote(sub[2]));
        continue;
      }
      const pair = /^([A-Za-z0-9_-]+):\s*(.*)$/.exec(line);
      if (!pair) continue;
      if (pair[2].trim()) {
        front.set(pair[1], unquote(pair[2]));
        group = null;
      } else group = pair[1];
    }
    text = text.slice(fm[0].length).trim();
  }
  const lines = text.split('\n');
  let heading: string | null = null;
  if (lines[0]?.startsWith('# ')) {
    heading = lines.shift()!.slice(2).trim();
    while (lines.length > 0 && lines[0].trim() === '') lines.shift();
  }
  const intro: string[] = [];
  const sections: { title: string; lines: string[] }[] = [];
  for (const line of lines) {
    if (line.startsWith('## ')) sections.push({ title: line.slice(3).trim(), lines: [] });
    else (sections.length > 0 ? sections[sections.length - 1].lines : intro).push(line);
  }
  const metadata: { label: string; value: string }[] = [];
  for (const [key, value] of front) {
    if (key === 'name' || key === 'description') continue;
    const label = key === 'metadata.short-description' ? 'short description' : key.replace(/^metadata\./, '');
    metadata.push({ label, value });
  }
  return {
    title: front.get('name') || heading || 'SKILL',
    description: front.get('description') || front.get('metadata.short-description') || null,
    metadata,
    intro: intro.join('\n').trim(),
    sections: sections.map((s) => ({ title: s.title, body: s.lines.join('\n').trim() })),
  };
}
