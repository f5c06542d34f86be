import { useState } from 'react';
import { canEndPageAccess, endEveryPageAccess } from '../../lib/services/pageAccess';
import { failureMessage } from './generalSettings';
import { Row, Section } from './settingsRows';

/** Ends the access of every page ever opened, asked twice since this page loses it too. */
export function PageAccessSection({ show }: { show(text: string): void }) {
  const [asking, setAsking] = useState(false);
  if (!canEndPageAccess()) return null;
  const end = async () => {
    try {
      await endEveryPageAccess();
    } catch (e) {
      show(failureMessage(e, '无法结束页面的访问'));
    }
  };
  return (
    <Section title="页面访问">
      <Row
        label="结束所有页面的访问"
        description="每个打开过 Quarrow 的浏览器页面都会失去访问权（包括这个页面），重启 Quarrow 也不会恢复；之后只有 Quarrow 新打印的地址能再打开页面。命令行：quarrow --end-page-access。"
      >
        {asking ? (
          <div className="flex gap-1">
            <button
              type="button"
              className="rounded border border-red-300 px-2 py-1 text-sm text-red-700"
              onClick={() => void end()}
            >
              确认结束
            </button>
            <button
              type="button"
              className="rounded border px-2 py-1 text-sm"
              onClick={() => setAsking(false)}
            >
              取消
            </button>
          </div>
        ) : (
          <button type="button" className="rounded border px-2 py-1 text-sm" onClick={() => setAsking(true)}>
            结束所有页面的访问
          </button>
        )}
      </Row>
    </Section>
  );
}
