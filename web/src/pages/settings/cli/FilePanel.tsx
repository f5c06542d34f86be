import type { FileView } from '../../../lib/services/vendorFiles';
import { maskCredentials } from './vendorConfig';

/** One configuration file's text, folded, with its secrets masked when asked. */
export function FilePanel({
  title,
  file,
  name,
  open,
  masked,
}: {
  title: string;
  file: FileView;
  name: string;
  open: boolean;
  masked?: boolean;
}) {
  return (
    <details className="rounded-xl border bg-white p-3" open={open}>
      <summary className="cursor-pointer font-medium">{title}</summary>
      <p className="font-mono text-xs text-gray-600">{file.path || '路径不可用'}</p>
      {!file.path && !file.error ? (
        <p className="text-sm">当前环境不支持读取该文件。</p>
      ) : file.loading ? (
        <p className="text-sm">正在加载...</p>
      ) : file.error ? (
        <p className="text-sm text-red-700">
          读取 {name} 失败：{file.error}
        </p>
      ) : file.exists ? (
        <>
          {file.truncated && <p className="text-xs text-amber-800">内容已截断显示</p>}
          <pre className="max-h-80 overflow-auto text-xs whitespace-pre-wrap">
            {masked ? maskCredentials(file.content) : file.content}
          </pre>
        </>
      ) : (
        <p className="text-sm">当前未发现 {name}。</p>
      )}
    </details>
  );
}
