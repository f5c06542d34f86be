import { useEffect, useRef, useState } from 'react';
import { AVATAR_PICKER, AgentIcon } from '../../../components/chat/agentIcons';

const button = 'rounded border px-2 py-1 text-sm disabled:opacity-50';

/** A list of the avatars to pick an agent's from; it closes on a pick, Escape or a click away. */
export function AvatarPicker({ value, onChange }: { value: string; onChange(id: string): void }) {
  const [open, setOpen] = useState(false);
  const list = useRef<HTMLUListElement>(null);
  useEffect(() => {
    if (!open) return;
    list.current?.querySelector('[aria-selected="true"]')?.scrollIntoView?.({ block: 'nearest' });
    const away = (e: PointerEvent) => {
      if (!list.current?.parentElement?.contains(e.target as Node)) setOpen(false);
    };
    window.addEventListener('pointerdown', away);
    return () => window.removeEventListener('pointerdown', away);
  }, [open]);
  const chosen = AVATAR_PICKER.find((a) => a.id === value);
  return (
    <div className="relative">
      <button
        type="button"
        id="agent-avatar"
        className={`${button} flex items-center gap-2`}
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <AgentIcon icon={value} size={20} />
        {chosen?.label ?? '选择头像'}
      </button>
      {open && (
        <ul
          ref={list}
          role="listbox"
          aria-label="角色头像"
          className="absolute z-10 mt-1 max-h-60 w-64 overflow-auto rounded border bg-white shadow"
          onKeyDown={(e) => e.key === 'Escape' && (e.stopPropagation(), setOpen(false))}
        >
          {AVATAR_PICKER.map((a) => (
            <li key={a.id}>
              <button
                type="button"
                role="option"
                aria-selected={a.id === value}
                className={`flex w-full items-center gap-2 px-2 py-1 text-left text-sm ${a.id === value ? 'bg-blue-50' : ''}`}
                onClick={() => {
                  onChange(a.id);
                  setOpen(false);
                }}
              >
                <AgentIcon icon={a.id} size={20} />
                {a.label}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
