import { ContentRenderer } from '../../../components/chat/ContentRenderer';
import type { useEditedFiles } from '../../../lib/services/externalTree';
import { shellFileSource } from '../../../lib/services/shellFiles';
import { SkillBlueprint } from './SkillBlueprint';
import { fileKind, isSkillFile, normalPath, skillFolder, type SkillItem } from './skillFiles';

const button = 'rounded border px-2 py-1 text-sm disabled:opacity-50';
export const lastPart = (p: string) => normalPath(p).replace(/\/+$/, '').split('/').pop() ?? '';

/** The chosen folder or file: its skill, and the file previewed, shown as an image or edited. */
export function SkillDetail({
  selected,
  folders,
  childCount,
  files,
  editing,
  setEditing,
  onSave,
  width,
  onExpandTree,
}: {
  selected: { path: string; kind: 'dir' | 'file' } | null;
  folders: Map<string | null, SkillItem>;
  childCount: number;
  files: ReturnType<typeof useEditedFiles>;
  editing: boolean;
  setEditing(on: boolean): void;
  onSave(): void;
  width: number;
  onExpandTree(): void;
}) {
  const selectedPath = selected?.path ?? '';
  const ownFolder = selected
    ? selected.kind === 'dir'
      ? normalPath(selected.path)
      : skillFolder(selected.path)
    : null;
  const skill = ownFolder ? folders.get(ownFolder) : undefined;
  const isFile = selected?.kind === 'file';
  const buffer = isFile ? (files.buffers[selectedPath] ?? '') : '';
  const content = isFile ? (files.loaded[selectedPath] ?? '') : '';
  return (
    <div className="min-w-0 flex-1 space-y-3 overflow-auto p-4">
      <div className="flex items-start gap-2">
        <div className="min-w-0 flex-1">
          <h2 className="font-medium">{selected ? lastPart(selectedPath) : '详细信息'}</h2>
          <p className="truncate font-mono text-xs text-gray-700">
            {selectedPath || '请选择左侧技能目录或文件'}
          </p>
        </div>
        {width === 0 && (
          <button type="button" className={button} onClick={onExpandTree}>
            展开技能树
          </button>
        )}
        {isFile &&
          (editing ? (
            <>
              <button
                type="button"
                className={button}
                onClick={() => {
                  setEditing(false);
                  files.edit(selectedPath, content);
                  files.setSaveError(null);
                }}
              >
                取消
              </button>
              <button
                type="button"
                className={button}
                disabled={files.saving || buffer === content}
                onClick={onSave}
              >
                {files.saving ? '保存中...' : '保存'}
              </button>
            </>
          ) : (
            <button type="button" className={button} onClick={() => setEditing(true)}>
              编辑
            </button>
          ))}
      </div>
      {skill && selected && (
        <div className="space-y-1 rounded border p-3 text-sm">
          <div className="flex flex-wrap items-center gap-1">
            <span className="font-medium">{skill.displayName || skill.name}</span>
            <span className="rounded bg-gray-100 px-1 text-xs">
              {selected.kind === 'dir' ? '目录' : '文件'}
            </span>
            {skill.source && <span className="rounded bg-gray-100 px-1 text-xs">{skill.source}</span>}
            {skill.scope && <span className="rounded bg-gray-100 px-1 text-xs">{skill.scope}</span>}
          </div>
          <p className="text-xs">当前路径: {lastPart(selectedPath) || '未选择'}</p>
          <p className="text-xs">技能根目录: {ownFolder ?? '不可用'}</p>
          {skill.description && <p className="text-xs text-gray-700">{skill.description}</p>}
        </div>
      )}
      {!selected ? (
        <p className="text-sm">请先从左侧技能树选择一个目录或文件。</p>
      ) : selected.kind === 'dir' ? (
        <div className="text-sm">
          <p className="font-medium">目录已选中</p>
          <p>当前目录加载了 {childCount} 个子项目。继续从左侧选择 `SKILL.md`、资源文件或子目录查看详情。</p>
        </div>
      ) : (
        <>
          {files.saveError && <p className="text-sm text-red-700">{files.saveError}</p>}
          {files.loadError && <p className="text-sm text-red-700">{files.loadError}</p>}
          {files.fileLoading ? (
            <p className="text-sm">正在加载文件内容...</p>
          ) : fileKind(selectedPath) === 'image' ? (
            <img alt={lastPart(selectedPath)} className="max-w-full" src={shellFileSource(selectedPath)} />
          ) : editing ? (
            <textarea
              aria-label="文件内容"
              rows={20}
              className="w-full rounded border p-2 font-mono text-sm"
              value={buffer}
              onChange={(e) => files.edit(selectedPath, e.target.value)}
            />
          ) : isSkillFile(selectedPath) ? (
            <SkillBlueprint text={content} />
          ) : fileKind(selectedPath) === 'markdown' ? (
            <ContentRenderer content={content} contentFormat="markdown" />
          ) : content ? (
            <pre className="overflow-auto text-xs whitespace-pre-wrap">{content}</pre>
          ) : (
            <p className="text-sm">空文件。</p>
          )}
        </>
      )}
    </div>
  );
}
