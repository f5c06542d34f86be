import { memo, useMemo } from 'react';
import { fileIconId, iconImages } from './fileIconTables';

export interface FileIconProps {
  filePath: string;
  isFolder?: boolean;
  isOpen?: boolean;
  className?: string;
}

/** A 16 x 16 mark chosen from the file's name; decorative, so hidden from assistive technology. */
export const FileIcon = memo(function FileIcon({
  filePath,
  isFolder = false,
  isOpen = false,
  className,
}: FileIconProps) {
  const id = useMemo(() => fileIconId(filePath, isFolder, isOpen), [filePath, isFolder, isOpen]);
  const image = iconImages.get(id);
  return (
    <span
      aria-hidden="true"
      data-file-icon={id}
      className={`inline-flex h-4 w-4 shrink-0 overflow-hidden ${className ?? ''}`}
    >
      <svg viewBox="0 0 16 16" width="16" height="16">
        {image?.folder ? (
          <path d="M1 3.5h5l1.5 1.5H15v8.5H1z" fill={image.color} />
        ) : (
          <path d="M3 1h7l3 3v11H3z" fill={image?.color ?? '#9a9996'} />
        )}
        {image?.label ? (
          <text
            x="8"
            y="11.5"
            textAnchor="middle"
            fontSize={image.label.length > 2 ? 4.2 : 5.5}
            fontFamily="sans-serif"
            fontWeight="700"
            fill="#fff"
          >
            {image.label}
          </text>
        ) : null}
      </svg>
    </span>
  );
});
