// The update card's state, its texts and the byte sizes it prints.

export type UpdateStage =
  'idle' | 'checking' | 'available' | 'latest' | 'downloading' | 'installing' | 'restarting' | 'error';

export interface UpdateState {
  stage: UpdateStage;
  version?: string;
  progress?: { totalBytes?: number; downloadedBytes: number };
  error?: string;
}

export const AUTO_CHECK_INTERVAL_MS = 360 * 60 * 1000;
export const LATEST_VISIBLE_MS = 2000;
export const UNKNOWN_UPDATER_ERROR = 'Unknown updater error.';

export const UPDATER_TEXTS = {
  checkUnsupported: '当前环境不支持桌面更新检查。',
  // Said once, by the settings row: a build without a release feed has nothing to check.
  checkUnconfigured: '未配置更新源：这个版本构建时没有设置发布地址和签名公钥，无法检查更新。',
  installUnsupported: '当前环境不支持桌面更新安装。',
  installUnconfigured: 'Updater 签名配置尚未完成，暂时无法从 GitHub Release 下载安装更新。',
};

export const STAGE_TEXT: Record<Exclude<UpdateStage, 'idle'>, string> = {
  checking: '正在检查更新…',
  available: '发现新版本，可以现在下载安装。',
  latest: '当前已经是最新版本。',
  downloading: '正在下载更新包…',
  installing: '正在安装更新…',
  restarting: '安装完成，正在重启应用…',
  error: '更新失败，请重试。',
};

const UNITS = ['B', 'KB', 'MB', 'GB'];

export function formatBytes(value: number | undefined | null): string {
  if (typeof value !== 'number' || !Number.isFinite(value) || value <= 0) return '0 B';
  let n = value;
  let unit = 0;
  while (n >= 1024 && unit < UNITS.length - 1) {
    n /= 1024;
    unit += 1;
  }
  return `${n >= 10 ? n.toFixed(0) : n.toFixed(1)} ${UNITS[unit]}`;
}

export function progressPercent(progress: UpdateState['progress']): number {
  const total = progress?.totalBytes;
  if (typeof total === 'number' && total > 0)
    return Math.min(100, ((progress?.downloadedBytes ?? 0) / total) * 100);
  return 18;
}

export function sizeLine(progress: UpdateState['progress']): string {
  const done = formatBytes(progress?.downloadedBytes ?? 0);
  const total = progress?.totalBytes;
  return typeof total === 'number' && total !== 0 ? `${done} / ${formatBytes(total)}` : `${done} 已下载`;
}

export function errorMessage(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === 'string' && error) return error;
  return UNKNOWN_UPDATER_ERROR;
}
