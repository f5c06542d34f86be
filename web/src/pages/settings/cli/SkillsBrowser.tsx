import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import {
  ChevronDown,
  ChevronRight,
  File,
  FileImage,
  FileText,
  Folder,
  FolderOpen,
  RefreshCw,
  X,
} from 'lucide-react';
import { ContentRenderer } from '../../../components/chat/ContentRenderer';
import { bridge } from '../../../lib/bridge';
import { getShell, hasInjectedShell } from '../../../lib/bridge/shell';
import type { WorkspaceRecord } from '../../../lib/store/records';
import { usePageStore } from '../../../lib/store/store';
import { CliTabs } from './CliTabs';
import { errorText } from './externalFile';
import {
  SKILL_TOOLS,
  TREE_WIDTH,
  dragWidth,
  fileKind,
  isSkillFile,
  normalPath,
  readSkillDocument,
  searchSkills,
  skillFolder,
  skillHome,
  skillRoot,
  skillsOfTool,
  type SkillCli,
  type SkillItem,
} from './skillFiles';

interface Entry {
  name: string;
  path: string;
  kind: 'dir' | 'file';
}

const lastPart = (p: string) => normalPath(p).replace(/\/+$/, '').split('/').pop() ?? '';
const sortEntries = (list: Entry[]) =>
  [...list].sort((a, b) => (a.kind === b.kind ? a.name.localeCompare(b.name) : a.kind === 'dir' ? -1 : 1));

function SkillBlueprint({ text }: { text: string }) {
  const doc = readSkillDocument(text);
  return (
    <article className="space-y-3" data-skill-blueprint="">
      <p className="text-xs tracking-wide text-gray-600 uppercase">Skill Blueprint</p>
      <h3 className="flex items-center gap-2 text-lg font-semibold">
        {doc.title}
        <span className="rounded bg-gray-100 px-1 text-xs font-normal">SKILL.md</span>
      </h3>
      {doc.description && <p className="text-sm">{doc.description}</p>}
      {doc.metadata.length > 0 && (
        <ul className="flex flex-wrap gap-1">
          {doc.metadata.map((m) => (
            <li key={m.label} className="rounded-full bg-gray-100 px-2 text-xs">
              {m.label}: {m.value}
            </li>
          ))}
        </ul>
      )}
      {doc.intro && <ContentRenderer content={doc.intro} contentFormat="markdown" />}
      {doc.sections.map((s, i) => (
        <section key={i} className="rounded border p-3">
          <h4 className="font-medium">
            <span className="mr-2 text-gray-500">{String(i + 1).padStart(2, '0')}</span>
            {s.title}
          </h4>
          <ContentRenderer content={s.body} contentFormat="markdown" />
        </section>
      ))}
    </article>
  );
}

/** The "Skill" section: a CLI's global skills folder as a tree, with previews and editing. */
export function SkillsBrowser({ activeWorkspace }: { activeWorkspace: WorkspaceRecord | null }) {
  const [tool, setTool] = useState<SkillCli>('claude');
  const [search, setSearch] = useState('');
  const [selected, setSelected] = useState<{ path: string; kind: 'dir' | 'file' } | null>(null);
  const [open, setOpen] = useState<Set<string>>(new Set());
  const [children, setChildren] = useState<Record<string, Entry[]>>({});
  const [folderErrors, setFolderErrors] = useState<Record<string, string>>({});
  const [loadingFolders, setLoadingFolders] = useState<Set<string>>(new Set());
  // The loaded text and the edit buffer are kept per file, so switching files drops no edits.
  const [loaded, setLoaded] = useState<Record<string, string>>({});
  const [buffers, setBuffers] = useState<Record<string, string>>({});
  const [fileLoading, setFileLoading] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [editing, setEditing] = useState(false);
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [width, setWidth] = useState(TREE_WIDTH);
  const container = useRef<HTMLDivElement>(null);

  const workspaceId = activeWorkspace?.id ?? '';
  const key = `${tool}:${workspaceId}`;
  const allSkills = usePageStore((s) => s.cliSkillsByContext[key]) as SkillItem[] | undefined;
  const status = usePageStore((s) => s.cliSkillStatusByContext[key]) ?? 'idle';
  const loadCliSkills = usePageStore((s) => s.loadCliSkills);
  const marker = SKILL_TOOLS.find((t) => t.id === tool)!.marker;
  const ofTool = skillsOfTool(allSkills ?? [], marker);
  const found = searchSkills(ofTool, search);
  const root = skillRoot(found, ofTool, marker);
  const folders = new Map(ofTool.map((s) => [skillHome(s.path ?? ''), s] as const));

  useEffect(() => {
    if (workspaceId) void loadCliSkills(tool, workspaceId).catch(() => []);
  }, [tool, workspaceId, loadCliSkills]);

  const loadFolder = async (path: string) => {
    setLoadingFolders((s) => new Set(s).add(path));
    try {
      const list = (await bridge.listExternalAbsoluteDirectoryChildren(path)) as unknown as Entry[];
      setChildren((c) => ({ ...c, [path]: sortEntries(list ?? []) }));
      setFolderErrors((e) => {
        const next = { ...e };
        delete next[path];
        return next;
      });
    } catch (e) {
      setFolderErrors((f) => ({ ...f, [path]: errorText(e) }));
    } finally {
      setLoadingFolders((s) => {
        const next = new Set(s);
        next.delete(path);
        return next;
      });
    }
  };

  const [rootLoaded, setRootLoaded] = useState<string | null>(null);
  if (root && rootLoaded !== root) {
    setRootLoaded(root);
    setOpen(new Set([root]));
    void Promise.resolve().then(() => loadFolder(root));
  }

  const selectFile = async (path: string) => {
    setSelected({ path, kind: 'file' });
    setLoadError(null);
    setSaveError(null);
    if (fileKind(path) === 'image' || path in loaded) return;
    setFileLoading(true);
    try {
      const read = await bridge.readExternalAbsoluteFile(path);
      const content = String(read?.content ?? '');
      setLoaded((l) => ({ ...l, [path]: content }));
      setBuffers((b) => (path in b ? b : { ...b, [path]: content }));
    } catch (e) {
      setLoadError(errorText(e));
    } finally {
      setFileLoading(false);
    }
  };

  const toggleFolder = (path: string) => {
    setSelected({ path, kind: 'dir' });
    setLoadError(null);
    const next = new Set(open);
    if (next.has(path)) next.delete(path);
    else {
      next.add(path);
      if (!children[path]) void loadFolder(path);
    }
    setOpen(next);
  };

  const save = async () => {
    if (!selected || selected.kind !== 'file') return;
    const path = selected.path;
    setSaving(true);
    setSaveError(null);
    try {
      await bridge.writeExternalAbsoluteFile(path, buffers[path] ?? '');
      setLoaded((l) => ({ ...l, [path]: buffers[path] ?? '' }));
      setEditing(false);
    } catch (e) {
      setSaveError(errorText(e));
    } finally {
      setSaving(false);
    }
  };

  const refresh = async () => {
    if (workspaceId) await loadCliSkills(tool, workspaceId, true).catch(() => []);
    if (root) await loadFolder(root);
  };

  const startDrag = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    const startX = event.clientX;
    const startWidth = width;
    const total = container.current?.clientWidth ?? 1200;
    const body = document.body.style;
    const saved = { cursor: body.cursor, userSelect: body.userSelect };
    body.cursor = 'col-resize';
    body.userSelect = 'none';
    const move = (e: PointerEvent) => setWidth(dragWidth(startWidth, e.clientX - startX, total));
    const end = () => {
      body.cursor = saved.cursor;
      body.userSelect = saved.userSelect;
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', end);
      window.removeEventListener('pointercancel', end);
      window.removeEventListener('blur', end);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', end);
    window.addEventListener('pointercancel', end);
    window.addEventListener('blur', end);
  };
  const toggleTree = () => setWidth((w) => (w === 0 ? TREE_WIDTH : 0));

  const renderNode = (entry: Entry, depth: number) => {
    const isOpen = open.has(entry.path);
    const isSkill = entry.kind === 'dir' && folders.has(normalPath(entry.path));
    const kind = fileKind(entry.path);
    const Icon =
      entry.kind === 'dir'
        ? isOpen
          ? FolderOpen
          : Folder
        : kind === 'image'
          ? FileImage
          : kind === 'markdown'
            ? FileText
            : File;
    return (
      <li key={entry.path}>
        <button
          type="button"
          aria-expanded={entry.kind === 'dir' ? isOpen : undefined}
          aria-current={selected?.path === entry.path ? 'true' : undefined}
          data-skill-node={entry.path}
          className={`flex w-full items-center gap-1 py-0.5 pr-2 text-left text-sm hover:bg-gray-100 ${selected?.path === entry.path ? 'bg-blue-50' : ''}`}
          style={{ paddingLeft: 12 + 18 * depth }}
          onClick={() => (entry.kind === 'dir' ? toggleFolder(entry.path) : void selectFile(entry.path))}
        >
          {entry.kind === 'dir' ? (
            isOpen ? (
              <ChevronDown size={12} aria-hidden />
            ) : (
              <ChevronRight size={12} aria-hidden />
            )
          ) : (
            <span className="w-3" />
          )}
          <Icon size={14} aria-hidden />
          <span className="truncate">{entry.name}</span>
          {isSkill && <span className="ml-1 rounded bg-purple-100 px-1 text-xs text-purple-900">组件</span>}
        </button>
        {entry.kind === 'dir' && isOpen && (
          <>
            {loadingFolders.has(entry.path) && (
              <p className="text-xs text-gray-600" style={{ paddingLeft: 32 + 18 * depth }}>
                加载中...
              </p>
            )}
            {folderErrors[entry.path] && (
              <p className="text-xs text-red-700" style={{ paddingLeft: 32 + 18 * depth }}>
                {folderErrors[entry.path]}
              </p>
            )}
            {children[entry.path] && <ul>{children[entry.path].map((c) => renderNode(c, depth + 1))}</ul>}
          </>
        )}
      </li>
    );
  };

  const selectedPath = selected?.path ?? '';
  const ownFolder = selected
    ? selected.kind === 'dir'
      ? normalPath(selected.path)
      : skillFolder(selected.path)
    : null;
  const skill = ownFolder ? folders.get(ownFolder) : undefined;
  const isFile = selected?.kind === 'file';
  const buffer = isFile ? (buffers[selectedPath] ?? '') : '';
  const content = isFile ? (loaded[selectedPath] ?? '') : '';
  const button = 'rounded border px-2 py-1 text-sm disabled:opacity-50';
  const rootChildren = root ? children[root] : undefined;

  return (
    <section className="flex h-full flex-col gap-3 p-6" data-settings-section="skills">
      <header>
        <h1 className="text-xl font-semibold">技能</h1>
        <p className="text-sm text-gray-600">
          浏览不同引擎的全局技能目录，预览 `SKILL.md` 结构化内容，并直接编辑资源文件。
        </p>
      </header>
      <div className="flex flex-wrap items-center gap-2">
        <CliTabs
          label="引擎"
          value={tool}
          onChange={(next) => {
            setTool(next);
            setSelected(null);
          }}
        />
        <div className="relative flex-1">
          <input
            aria-label="搜索技能"
            className="w-full rounded border px-2 py-1 text-sm"
            placeholder="搜索技能名、描述、路径..."
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
          {search && (
            <button
              type="button"
              aria-label="清空搜索"
              className="absolute top-1.5 right-2"
              onClick={() => setSearch('')}
            >
              <X size={14} aria-hidden />
            </button>
          )}
        </div>
        <button type="button" className={`${button} flex items-center gap-1`} onClick={() => void refresh()}>
          <RefreshCw size={14} aria-hidden className={status === 'loading' ? 'animate-spin' : ''} />
          刷新
        </button>
      </div>
      <div className="flex flex-wrap gap-1 text-xs">
        <span className="rounded-full bg-gray-100 px-2">{SKILL_TOOLS.find((t) => t.id === tool)!.name}</span>
        <span className="rounded-full bg-gray-100 px-2">{activeWorkspace?.name ?? '无工作区'}</span>
        <span className="rounded-full bg-gray-100 px-2">{found.length} 个技能</span>
        <span className="rounded-full bg-gray-100 px-2" title={root ?? undefined}>
          {root ?? '未发现全局根目录'}
        </span>
        {isFile && isSkillFile(selectedPath) && (
          <span className="rounded-full bg-purple-100 px-2">结构化 SKILL.md 预览</span>
        )}
      </div>
      <div ref={container} className="flex min-h-[420px] flex-1 rounded-xl border bg-white">
        {width > 0 && (
          <div className="shrink-0 overflow-auto border-r p-2" style={{ width }}>
            <div className="flex items-start gap-2">
              <div className="flex-1">
                <h2 className="font-medium">技能树</h2>
                <p className="text-xs text-gray-600">目录浏览、文件预览与技能入口识别</p>
              </div>
              <button type="button" className={button} onClick={toggleTree}>
                收起技能树
              </button>
            </div>
            <p className="my-1 font-mono text-xs break-all text-gray-700">{root ?? '未指定技能目录'}</p>
            {!root ? (
              <p className="text-sm">未找到该引擎的全局技能根目录。</p>
            ) : rootChildren && rootChildren.length > 0 ? (
              <ul>{rootChildren.map((c) => renderNode(c, 0))}</ul>
            ) : status !== 'loading' && !loadingFolders.has(root) ? (
              <p className="text-sm">{folderErrors[root] ?? '当前目录下没有可浏览的技能文件。'}</p>
            ) : (
              <p className="text-xs">加载中...</p>
            )}
          </div>
        )}
        <div
          role="separator"
          aria-orientation="vertical"
          aria-label="调整技能树宽度"
          aria-valuenow={width}
          aria-valuemin={0}
          aria-valuemax={560}
          tabIndex={0}
          className="w-1.5 shrink-0 cursor-col-resize bg-gray-100 hover:bg-blue-200 focus:bg-blue-300"
          onPointerDown={startDrag}
          onDoubleClick={toggleTree}
          onKeyDown={(e) => {
            const step = e.key === 'ArrowLeft' ? -20 : e.key === 'ArrowRight' ? 20 : 0;
            if (step === 0) return;
            e.preventDefault();
            setWidth((w) => dragWidth(w, step, container.current?.clientWidth ?? 1200));
          }}
        />
        <div className="min-w-0 flex-1 space-y-3 overflow-auto p-4">
          <div className="flex items-start gap-2">
            <div className="min-w-0 flex-1">
              <h2 className="font-medium">{selected ? lastPart(selectedPath) : '详细信息'}</h2>
              <p className="truncate font-mono text-xs text-gray-700">
                {selectedPath || '请选择左侧技能目录或文件'}
              </p>
            </div>
            {width === 0 && (
              <button type="button" className={button} onClick={toggleTree}>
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
                      setBuffers((b) => ({ ...b, [selectedPath]: content }));
                      setSaveError(null);
                    }}
                  >
                    取消
                  </button>
                  <button
                    type="button"
                    className={button}
                    disabled={saving || buffer === content}
                    onClick={() => void save()}
                  >
                    {saving ? '保存中...' : '保存'}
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
              <p>
                当前目录加载了 {children[selected.path]?.length ?? 0} 个子项目。继续从左侧选择
                `SKILL.md`、资源文件或子目录查看详情。
              </p>
            </div>
          ) : (
            <>
              {saveError && <p className="text-sm text-red-700">{saveError}</p>}
              {loadError && <p className="text-sm text-red-700">{loadError}</p>}
              {fileLoading ? (
                <p className="text-sm">正在加载文件内容...</p>
              ) : fileKind(selectedPath) === 'image' ? (
                <img
                  alt={lastPart(selectedPath)}
                  className="max-w-full"
                  src={hasInjectedShell() ? getShell().convertFileSrc(selectedPath) : selectedPath}
                />
              ) : editing ? (
                <textarea
                  aria-label="文件内容"
                  rows={20}
                  className="w-full rounded border p-2 font-mono text-sm"
                  value={buffer}
                  onChange={(e) => setBuffers((b) => ({ ...b, [selectedPath]: e.target.value }))}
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
      </div>
    </section>
  );
}
