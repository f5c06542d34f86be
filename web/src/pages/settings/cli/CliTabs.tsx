import { TypeLogo } from '../../model-chat/ModelChatViews';

export type CliTab = 'claude' | 'codex' | 'gemini';

// Claude, Codex and Gemini in this order, each with the logo of its provider's service type.
export const CLI_TABS: { id: CliTab; name: string; logo: 'claude' | 'openaiCompatible' | 'gemini' }[] = [
  { id: 'claude', name: 'Claude Code', logo: 'claude' },
  { id: 'codex', name: 'Codex', logo: 'openaiCompatible' },
  { id: 'gemini', name: 'Gemini CLI', logo: 'gemini' },
];

export function CliTabs({
  label,
  value,
  onChange,
}: {
  label: string;
  value: CliTab;
  onChange(tab: CliTab): void;
}) {
  return (
    <div role="tablist" aria-label={label} className="flex gap-1">
      {CLI_TABS.map((t) => (
        <button
          key={t.id}
          type="button"
          role="tab"
          aria-selected={value === t.id}
          className={`flex items-center gap-1 rounded border px-2 py-1 text-sm ${value === t.id ? 'bg-gray-900 text-white' : ''}`}
          onClick={() => onChange(t.id)}
        >
          <TypeLogo type={t.logo} />
          {t.name}
        </button>
      ))}
    </div>
  );
}
