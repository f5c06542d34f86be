import { useState, type ReactNode } from 'react';
import { read, write } from '../../lib/localPrefs';
import { toggled } from '../../lib/toggled';
import { ChangeSections, fileKey, type ChangeSectionsProps, type GitFileStatus } from './ChangeList';
import {
  ChangesHeader,
  CommitBox,
  QuickPush,
  type CommitBoxProps,
  type QuickPushProps,
} from './ChangesControls';
import type { DiffStyle } from './DiffViewer';

/** The list state of a git view's changes; the two preferences persist under the view's own keys. */
export function useChangesView(keys: { collapsed: string; style: string }) {
  const [view, setView] = useState<'flat' | 'tree'>('flat');
  const [commitCollapsed, setCommitCollapsed] = useState(() => read(keys.collapsed) === 'true');
  const [diffStyle, setStoredStyle] = useState<DiffStyle>(() =>
    read(keys.style) === 'unified' ? 'unified' : 'split',
  );
  const [collapsedFolders, setCollapsedFolders] = useState<Set<string>>(new Set());
  const [activeKey, setActiveKey] = useState<string | null>(null);
  return {
    view,
    setView,
    commitCollapsed,
    toggleCommit: () => {
      write(keys.collapsed, String(!commitCollapsed));
      setCommitCollapsed(!commitCollapsed);
    },
    diffStyle,
    setDiffStyle: (style: DiffStyle) => {
      write(keys.style, style);
      setStoredStyle(style);
    },
    collapsedFolders,
    setCollapsedFolders,
    activeKey,
    setActiveKey,
  };
}

export type ChangesView = ReturnType<typeof useChangesView>;

/** The folder name a root path ends in, or `fallback` when it ends in none. */
export function rootFolderName(root: string, fallback: string): string {
  return (
    root
      .replace(/[\\/]+$/, '')
      .split(/[\\/]/)
      .pop() || fallback
  );
}

type FileActions = Required<
  Pick<
    ChangeSectionsProps,
    'onStage' | 'onUnstage' | 'onDiscard' | 'onStageAll' | 'onUnstageAll' | 'onDiscardAll'
  >
>;

export interface ChangesPaneProps extends FileActions {
  changes: ChangesView;
  staged: GitFileStatus[];
  unstaged: GitFileStatus[];
  rootName: string;
  ahead: number;
  refreshing: boolean;
  onRefresh(): void;
  /** The failure line under the header. */
  notice: ReactNode;
  /** Stands instead of the changes (loading, not a repository). */
  placeholder: string | null;
  /** Whether the panel has answered: before that, no files is no news. */
  loaded: boolean;
  commit: CommitBoxProps;
  push: Omit<QuickPushProps, 'ahead'>;
  onOpen(file: GitFileStatus): void;
}

/** The changes of a git view: header, commit box, quick push and the staged and unstaged sections. */
export function ChangesPane(props: ChangesPaneProps) {
  const { changes, staged, unstaged, ahead } = props;
  const { activeKey, setActiveKey } = changes;
  const hasChanges = staged.length + unstaged.length > 0;
  return (
    <>
      <ChangesHeader
        view={changes.view}
        onView={changes.setView}
        hasChanges={hasChanges}
        commitCollapsed={changes.commitCollapsed}
        onToggleCommit={changes.toggleCommit}
        refreshing={props.refreshing}
        onRefresh={props.onRefresh}
      />
      {props.notice}
      {props.placeholder !== null ? (
        <p className="mt-2 text-xs text-gray-600">{props.placeholder}</p>
      ) : (
        <>
          {hasChanges && !changes.commitCollapsed && <CommitBox {...props.commit} />}
          {ahead > 0 && staged.length === 0 && <QuickPush ahead={ahead} {...props.push} />}
          {!hasChanges && ahead === 0 && props.loaded && (
            <p className="mt-2 text-xs text-gray-600">No changes detected.</p>
          )}
          <ChangeSections
            staged={staged}
            unstaged={unstaged}
            view={changes.view}
            rootName={props.rootName}
            activeKey={activeKey}
            collapsedFolders={changes.collapsedFolders}
            onToggleFolder={(key) => changes.setCollapsedFolders((s) => toggled(s, key))}
            onOpen={(file) => {
              setActiveKey(fileKey(file));
              props.onOpen(file);
            }}
            onStage={props.onStage}
            onUnstage={props.onUnstage}
            onDiscard={(file) => {
              if (activeKey?.endsWith(`::${file.path}`)) setActiveKey(null);
              props.onDiscard(file);
            }}
            onStageAll={props.onStageAll}
            onUnstageAll={props.onUnstageAll}
            onDiscardAll={() => {
              setActiveKey(null);
              props.onDiscardAll();
            }}
          />
        </>
      )}
    </>
  );
}
