// The pickers that insert a prompt template, select a custom agent or mention a file.

import type { FileResult, MenuInput } from './menuOpening';
import { byName, scopeMeta, type MenuEntry, type MenuModel, type MenuSection } from './menuRows';

export function templatePicker(input: MenuInput, query: string): MenuModel {
  const wanted = query.trim().toLowerCase();
  const shown = input.templates
    .filter(
      (t) => t.name.toLowerCase().includes(wanted) || (t.description ?? '').toLowerCase().includes(wanted),
    )
    .sort(byName);
  const base = { title: '提示词模板', description: '选择一个模板，将它插入到当前输入框。', back: false };
  if (shown.length === 0) {
    const none = input.templates.length === 0;
    return {
      ...base,
      footer: 'Esc dismisses the picker.',
      sections: [
        {
          id: 'empty',
          items: [
            none
              ? {
                  id: 'empty',
                  title: '还没有提示词模板',
                  subtitle: '去设置页的 Prompts 区域新建模板后，这里就会出现可选项。',
                }
              : { id: 'empty', title: '没有匹配的提示词模板', subtitle: '换个关键词，或按 Esc 返回输入框。' },
          ],
        },
      ],
      entries: [],
    };
  }
  const entries: MenuEntry[] = shown.map((t) => ({ id: `prompt:${t.id}`, kind: 'prompt', template: t }));
  return {
    ...base,
    footer: 'Arrow keys move, Enter inserts the template, Esc dismisses.',
    sections: [
      {
        id: 'templates',
        title: '提示词模板',
        items: shown.map((t) => ({
          id: `prompt:${t.id}`,
          title: t.name,
          subtitle: t.description?.trim() || '插入这个提示词模板到当前输入框。',
          meta: scopeMeta(t),
          badge: 'prompt',
        })),
      },
    ],
    entries,
  };
}

export const CREATE_AGENT = '创建智能体';
const CREATE_AGENT_ID = 'agent:create';

export function agentPicker(input: MenuInput, query: string): MenuModel {
  const wanted = query.trim().toLowerCase();
  const shown = input.agents.filter(
    (a) => a.name.toLowerCase().includes(wanted) || (a.prompt ?? '').toLowerCase().includes(wanted),
  );
  const sections: MenuSection[] = [];
  const entries: MenuEntry[] = shown.map((a) => ({ id: `agent:${a.id}`, kind: 'agent', agent: a }));
  if (shown.length > 0)
    sections.push({
      id: 'agents',
      title: '智能体',
      items: shown.map((a) => ({ id: `agent:${a.id}`, title: a.name })),
    });
  entries.push({ id: CREATE_AGENT_ID, kind: 'agent', agent: null });
  sections.push({ id: 'manage', title: '管理', items: [{ id: CREATE_AGENT_ID, title: CREATE_AGENT }] });
  return {
    title: '智能体选择',
    description: '选择一个角色型智能体附着到当前会话。发送时会自动注入角色提示。',
    footer: 'Arrow keys move, Enter applies, Esc dismisses.',
    back: false,
    sections,
    entries,
  };
}

export const isFolder = (f: FileResult) => f.kind === 'directory';

export function filePicker(input: MenuInput): MenuModel {
  const results = input.files?.results ?? [];
  return {
    back: false,
    sections: [
      {
        id: 'files',
        items: results.map((f) => ({
          id: `file:${f.id}`,
          title: isFolder(f) ? `${f.relativePath}/` : f.relativePath,
          subtitle: isFolder(f) ? '文件夹' : f.name,
          badge: isFolder(f) ? 'DIR' : 'FILE',
        })),
      },
    ],
    entries: results.map((f) => ({ id: `file:${f.id}`, kind: 'mention', file: f })),
  };
}
