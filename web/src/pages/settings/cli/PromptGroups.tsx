import type { CustomPromptTemplate } from '../../../lib/bridge/types';
import { argumentHint } from '../../../lib/chat/promptTemplates';
import { promptCommand, promptScope } from './libraryExchange';

const button = 'rounded border px-2 py-1 text-sm disabled:opacity-50';

/** The templates that match `search` in the chosen scope, under their scopes' titles. */
export function promptGroups(
  visible: CustomPromptTemplate[],
  filter: 'all' | 'workspace' | 'global',
  search: string,
): [string, CustomPromptTemplate[]][] {
  const needle = search.trim().toLowerCase();
  const shown = visible
    .filter((t) => filter === 'all' || promptScope(t) === filter)
    .filter(
      (t) =>
        !needle ||
        [t.name, t.description ?? '', t.argumentHint ?? '', t.content]
          .join(' ')
          .toLowerCase()
          .includes(needle),
    );
  return [
    ['工作区 Prompt', shown.filter((t) => promptScope(t) === 'workspace')],
    ['全局 Prompt', shown.filter((t) => promptScope(t) === 'global')],
  ];
}

/** The prompt templates shown, a card each under its scope's title. */
export function PromptGroups({
  groups,
  saving,
  onEdit,
  onMove,
  onRemove,
}: {
  groups: [string, CustomPromptTemplate[]][];
  saving: boolean;
  onEdit(t: CustomPromptTemplate): void;
  onMove(t: CustomPromptTemplate): void;
  onRemove(t: CustomPromptTemplate): void;
}) {
  return (
    <>
      {groups.map(
        ([title, list]) =>
          list.length > 0 && (
            <div key={title} className="space-y-2">
              <h2 className="font-medium">{title}</h2>
              <ul className="space-y-2">
                {list.map((t) => (
                  <li key={t.id} className="space-y-1 rounded-xl border bg-white p-3" data-prompt-card={t.id}>
                    <div className="flex flex-wrap items-center gap-2">
                      <span className="font-medium">{t.name}</span>
                      <span className="rounded bg-gray-100 px-1 text-xs">
                        {promptScope(t) === 'workspace' ? 'WORKSPACE' : 'GLOBAL'}
                      </span>
                      <span className="flex-1" />
                      <button type="button" className={button} onClick={() => onEdit(t)}>
                        编辑
                      </button>
                      <button type="button" className={button} disabled={saving} onClick={() => onMove(t)}>
                        {promptScope(t) === 'workspace' ? '移动到全局' : '移动到工作区'}
                      </button>
                      <button type="button" className={button} disabled={saving} onClick={() => onRemove(t)}>
                        删除
                      </button>
                    </div>
                    {t.description && <p className="text-sm text-gray-700">{t.description}</p>}
                    <code className="block text-xs">{promptCommand(t.name, argumentHint(t))}</code>
                    <pre className="max-h-24 overflow-hidden text-xs whitespace-pre-wrap text-gray-700">
                      {t.content}
                    </pre>
                  </li>
                ))}
              </ul>
            </div>
          ),
      )}
    </>
  );
}
