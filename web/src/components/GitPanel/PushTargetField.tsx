import { useRef, useState } from 'react';
import { Field, INPUT } from './WorkbenchDialog';
import { menuOpensUp, targetScopes } from './workbenchModel';

export interface PushTargetFieldProps {
  /** The chosen remote's branch names. */
  names: string[];
  current: string | null;
  target: string;
  onTarget(target: string): void;
  filter: string;
  onFilter(filter: string): void;
  running: boolean;
}

/** The push's target branch: typed, or picked from the remote's branches grouped by scope. */
export function PushTargetField({
  names,
  current,
  target,
  onTarget,
  filter,
  onFilter,
  running,
}: PushTargetFieldProps) {
  const [menuOpen, setMenuOpen] = useState(false);
  const [scope, setScope] = useState<string | null>(null);
  const [up, setUp] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const scopes = targetScopes(names, filter);
  const currentScope = current && current.includes('/') ? current.split('/')[0] : '';
  const activeScope =
    scopes.find((s) => s.id === currentScope && current && s.names.includes(current))?.id ??
    scopes.find((s) => s.names.includes(target))?.id ??
    scopes.find((s) => s.id === scope)?.id ??
    scopes[0]?.id ??
    '';
  const openMenu = () => {
    const box = field.current?.getBoundingClientRect();
    const rows = scopes.reduce((n, s) => n + s.names.length + 1, 0);
    if (box) setUp(menuOpensUp(box, window.innerHeight, rows));
    setMenuOpen(true);
  };
  const active = scopes.find((s) => s.id === activeScope);
  return (
    <div className="relative">
      <Field label="目标远端分支">
        <div className="flex gap-1">
          <input
            ref={field}
            className={INPUT}
            disabled={running}
            placeholder={current || 'main'}
            value={target}
            onFocus={openMenu}
            onChange={(e) => {
              onTarget(e.target.value);
              onFilter(e.target.value);
              openMenu();
            }}
            onKeyDown={(e) => {
              if (e.key === 'Escape' && menuOpen) {
                e.preventDefault();
                e.stopPropagation();
                setMenuOpen(false);
              }
            }}
          />
          <button
            type="button"
            aria-label="切换目标远端分支列表"
            aria-expanded={menuOpen}
            disabled={running}
            className="rounded border border-gray-300 px-1"
            onClick={() => {
              if (menuOpen) setMenuOpen(false);
              else {
                onFilter('');
                openMenu();
              }
            }}
          >
            ▾
          </button>
        </div>
      </Field>
      {menuOpen && (
        <div
          role="listbox"
          aria-label="目标远端分支"
          className={`absolute right-0 left-0 z-10 max-h-80 overflow-auto rounded border border-gray-300 bg-white text-xs shadow ${up ? 'bottom-full' : 'top-full'}`}
          data-menu-direction={up ? 'up' : 'down'}
        >
          {scopes.length === 0 && <p className="p-2 text-gray-600">当前远端没有可选分支。</p>}
          {scopes.length > 1 ? (
            <div className="flex gap-1 border-b border-gray-200 p-1">
              {scopes.map((s) => (
                <button
                  key={s.id}
                  type="button"
                  aria-pressed={s.id === activeScope}
                  className={`rounded px-1 ${s.id === activeScope ? 'bg-gray-200' : ''}`}
                  onClick={() => setScope(s.id)}
                >
                  {s.label} {s.names.length}
                </button>
              ))}
            </div>
          ) : (
            active && (
              <p className="border-b border-gray-200 p-1 font-semibold">{`${active.label} ${active.names.length}`}</p>
            )
          )}
          {active?.names.map((n) => (
            <div
              key={n}
              role="option"
              tabIndex={-1}
              aria-selected={n === target}
              title={n}
              className={`cursor-pointer px-2 py-1 ${n === target ? 'bg-blue-50' : 'hover:bg-gray-50'}`}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => {
                onTarget(n);
                onFilter('');
                setMenuOpen(false);
              }}
            >
              {n.split('/').pop()}
              {active.id !== '' && ` · ${n}`}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
