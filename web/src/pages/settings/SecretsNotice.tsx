import { usePageStore } from '../../lib/store/store';

/** Says while the passwords and API keys are not there: still loading, or the credential store out of reach. */
export function SecretsNotice() {
  const status = usePageStore((s) => s.secretsStatus);
  if (!status || status.state === 'ready') return null;
  const text =
    status.state === 'loading'
      ? '正在从系统钥匙串读取密码和 API 密钥。读取完成前它们显示为空；此时保存设置不会删除它们。'
      : `系统钥匙串不可用，密码和 API 密钥暂时无法读取：${status.reason ?? '没有原因'}保存设置不会删除钥匙串中已有的项目。`;
  return (
    <p role="status" className="border-b bg-amber-50 px-6 py-2 text-sm text-amber-900">
      {text}
    </p>
  );
}
