import type { ServiceType } from '../../../lib/providers';
import { TypeLogo } from '../../model-chat/ModelChatViews';
import { cliTitle, type CliId } from '../../../lib/clis';

export type CliTab = CliId;

// Each CLI's tab shows the logo of its provider's service type; the tabs go in this order, Claude
// first.
const TAB_LOGOS: Record<CliTab, ServiceType> = {
  claude: 'claude',
  codex: 'openaiCompatible',
  gemini: 'gemini',
};

export const CLI_TABS = (Object.keys(TAB_LOGOS) as CliTab[]).map((id) => ({
  id,
  name: cliTitle(id),
  logo: TAB_LOGOS[id],
}));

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
