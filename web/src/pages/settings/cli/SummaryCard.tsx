import type { SummaryField } from './vendorConfig';

/** What a CLI's local configuration file sets, or why there is nothing to show. */
export function SummaryCard({
  title,
  subtitle,
  badge,
  fields,
  empty,
}: {
  title: string;
  subtitle: string;
  badge: { text: string; tone: 'success' | 'warning' | 'muted' };
  fields: SummaryField[];
  empty: string;
}) {
  const tone = {
    success: 'bg-green-100 text-green-900',
    warning: 'bg-amber-100 text-amber-900',
    muted: 'bg-gray-100',
  }[badge.tone];
  return (
    <div className="space-y-2 rounded-xl border bg-white p-4" data-vendor-summary="">
      <div className="flex items-start gap-2">
        <div className="flex-1">
          <p className="text-xs tracking-wide text-gray-600">LOCAL CLI</p>
          <h2 className="font-medium">{title}</h2>
          <p className="font-mono text-xs text-gray-600">{subtitle}</p>
        </div>
        <span className={`rounded px-1 text-xs ${tone}`}>{badge.text}</span>
      </div>
      {fields.length === 0 ? (
        <p className="text-sm">{empty}</p>
      ) : (
        <dl className="grid gap-2 sm:grid-cols-2">
          {fields.map((f) => (
            <div key={f.label}>
              <dt className="text-xs text-gray-600">{f.label}</dt>
              <dd
                className={`text-sm ${f.set ? 'font-mono' : ''} ${f.tone === 'warning' ? 'text-amber-800' : ''}`}
              >
                {f.value}
              </dd>
            </div>
          ))}
        </dl>
      )}
    </div>
  );
}
