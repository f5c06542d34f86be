import { X } from 'lucide-react';
import { FileIcon } from '../FileIcon/FileIcon';

export interface PreviewFileTabsProps {
  paths: readonly string[];
  active: string;
  onSelect(path: string): void;
  onClose(path: string): void;
}

/** The files open in the pane, one button to show each and one to close it. */
export function PreviewFileTabs({ paths, active, onSelect, onClose }: PreviewFileTabsProps) {
  return (
    <div
      role="group"
      aria-label="已打开的文件"
      className="flex gap-1 overflow-x-auto border-b border-gray-100 px-2 py-0.5"
    >
      {paths.map((p) => (
        <span
          key={p}
          className={`flex items-center gap-1 rounded px-1 text-xs ${p === active ? 'bg-gray-100' : ''}`}
        >
          <button
            type="button"
            aria-current={p === active ? 'true' : undefined}
            title={p}
            className="flex items-center gap-1"
            onClick={() => onSelect(p)}
          >
            <FileIcon filePath={p} />
            {p.split('/').pop()}
          </button>
          <button type="button" aria-label={`Close ${p.split('/').pop()}`} onClick={() => onClose(p)}>
            <X size={11} aria-hidden="true" />
          </button>
        </span>
      ))}
    </div>
  );
}
