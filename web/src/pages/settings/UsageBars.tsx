import { trendChip } from './usageStatistics';

/** A share as a filled bar. */
export function Bar({ percent }: { percent: number }) {
  return (
    <div className="h-2 flex-1 overflow-hidden rounded bg-gray-100">
      <div className="h-full bg-blue-600" style={{ width: `${percent}%` }} />
    </div>
  );
}

/** A week-on-week trend, red when it rose and green when it fell. */
export function Chip({ value }: { value: unknown }) {
  const chip = trendChip(value);
  const tone =
    chip.direction === 'up' ? 'text-red-800' : chip.direction === 'down' ? 'text-green-800' : 'text-gray-700';
  return <span className={`text-xs ${tone}`}>{chip.text}</span>;
}
