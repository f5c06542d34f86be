import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { RefreshCw, X } from 'lucide-react';
import { useEditedFiles, useFolderTree } from '../../../lib/services/externalTree';
import type { WorkspaceRecord } from '../../../lib/store/records';
import { usePageStore } from '../../../lib/store/store';
import { CLI_TABS, CliTabs } from './CliTabs';
import { SkillDetail } from './SkillDetail';
import { SkillTree } from './SkillTree';
import {
  SKILL_TOOLS,
  TREE_WIDTH,
  dragWidth,
  fileKind,
  isSkillFile,
  searchSkills,
  skillHome,
  skillRoot,
  skillsOfTool,
  type SkillCli,
} from './skillFiles';
import { keepTextOnDoubleClick } from '../../../components/doubleClicks';

/** The "Skill" section: a CLI's global skills folder as a tree, with previews and editing. */
export function SkillsBrowser({ activeWorkspace }: { activeWorkspace: WorkspaceRecord | null }) {
  const [tool, setTool] = useState<SkillCli>(CLI_TABS[0].id);
  const [search, setSearch] = useState('');
  const [selected, setSelected] = useState<{ path: string; kind: 'dir' | 'file' } | null>(null);
  const [open, setOpen] = useState<Set<string>>(new Set());
  const tree = useFolderTree();
  const files = useEditedFiles();
  const [editing, setEditing] = useState(false);
  const [width, setWidth] = useState(TREE_WIDTH);
  const container = useRef<HTMLDivElement>(null);

  const workspaceId = activeWorkspace?.id ?? '';
  const key = `${tool}:${workspaceId}`;
  const allSkills = usePageStore((s) => s.cliSkillsByContext[key]);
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

  const { children, loadFolder } = tree;

  const [rootLoaded, setRootLoaded] = useState<string | null>(null);
  if (root && rootLoaded !== root) {
    setRootLoaded(root);
    setOpen(new Set([root]));
    void Promise.resolve().then(() => loadFolder(root));
  }

  const selectFile = async (path: string) => {
    setSelected({ path, kind: 'file' });
    files.setLoadError(null);
    files.setSaveError(null);
    if (fileKind(path) === 'image') return;
    await files.open(path);
  };

  const toggleFolder = (path: string) => {
    setSelected({ path, kind: 'dir' });
    files.setLoadError(null);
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
    if (await files.save(selected.path)) setEditing(false);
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

  const selectedPath = selected?.path ?? '';
  const isFile = selected?.kind === 'file';
  const button = 'rounded border px-2 py-1 text-sm disabled:opacity-50';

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
          <SkillTree
            root={root}
            loading={status === 'loading'}
            width={width}
            onCollapse={toggleTree}
            tree={tree}
            open={open}
            folders={folders}
            selectedPath={selected?.path ?? null}
            onFolder={toggleFolder}
            onFile={(path) => void selectFile(path)}
          />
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
          onMouseDown={keepTextOnDoubleClick}
          onDoubleClick={toggleTree}
          onKeyDown={(e) => {
            const step = e.key === 'ArrowLeft' ? -20 : e.key === 'ArrowRight' ? 20 : 0;
            if (step === 0) return;
            e.preventDefault();
            setWidth((w) => dragWidth(w, step, container.current?.clientWidth ?? 1200));
          }}
        />
        <SkillDetail
          selected={selected}
          folders={folders}
          childCount={selected ? (tree.children[selected.path]?.length ?? 0) : 0}
          files={files}
          editing={editing}
          setEditing={setEditing}
          onSave={() => void save()}
          width={width}
          onExpandTree={toggleTree}
        />
      </div>
    </section>
  );
}
