import type { StorageInfo } from '../../lib/bridge/types';
import { canRevealInFileManager, revealInFileManager } from '../../lib/services/fileManager';
import { useStorageInfo } from '../../lib/services/storageInfo';
import { failureMessage } from './generalSettings';
import { Row, Section } from './settingsRows';

/** Where the database and the data folder are, with a way to open the database's folder. */
export function StorageSection({ show }: { show(text: string): void }) {
  const storage = useStorageInfo();
  const info = storage && 'info' in storage ? storage.info : undefined;
  const pathText = (pick: (i: StorageInfo) => string) =>
    info
      ? pick(info)
      : storage && 'failure' in storage
        ? failureMessage(storage.failure, '无法读取存储路径')
        : '正在读取...';

  const reveal = async () => {
    if (!info) return;
    try {
      if (!(await revealInFileManager(info.terminalDbPath))) show('当前运行环境不支持打开文件位置');
    } catch (e) {
      show(failureMessage(e, '打开文件位置失败'));
    }
  };

  return (
    <Section title="本地数据存储">
      <Row
        label="SQLite 数据库地址"
        description="终端状态、会话记录、聊天消息和任务上下文等运行数据会写入这个数据库文件。"
      >
        <p className="text-sm break-all">{pathText((i) => i.terminalDbPath)}</p>
        <button
          type="button"
          className="mt-1 rounded border px-2 py-1 text-sm disabled:opacity-50"
          disabled={!info || !canRevealInFileManager()}
          onClick={() => void reveal()}
        >
          在文件管理器中显示
        </button>
      </Row>
      <Row
        label="应用数据目录"
        description="设置、上下文、会话快照等文件和 SQLite 数据库位于同一个应用数据目录。"
      >
        <p className="text-sm break-all">{pathText((i) => i.dataDir)}</p>
        {info && (
          <div className="mt-1 flex gap-1">
            {['session.json', 'context.json', 'settings.json'].map((f) => (
              <span key={f} className="rounded bg-gray-100 px-1 text-xs">
                {f}
              </span>
            ))}
          </div>
        )}
      </Row>
    </Section>
  );
}
