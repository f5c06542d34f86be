import { useState } from 'react';
import { sendTestMail } from '../../lib/services/testMail';
import { TextField } from './settingsControls';
import { Row, Section, Switch, field } from './settingsRows';
import { checkedPort, failureMessage, splitRecipients, type WorkingSettings } from './generalSettings';

type MailConfig = WorkingSettings['notificationConfig'];

/** The SMTP set-up the workflows send mail through, with a test mail. */
export function MailSection({
  mail,
  editMail,
  recipients,
  setRecipients,
  portText,
  setPortText,
  show,
}: {
  mail: MailConfig;
  editMail(change: Partial<MailConfig>): void;
  recipients: string;
  setRecipients(text: string): void;
  portText: string;
  setPortText(text: string): void;
  show(text: string): void;
}) {
  const [sending, setSending] = useState(false);
  const mailText = (
    id: string,
    label: string,
    key: 'smtpHost' | 'smtpUsername' | 'smtpPassword' | 'smtpFrom',
    placeholder: string,
    type?: 'password',
  ) => (
    <TextField
      id={id}
      label={label}
      type={type}
      placeholder={placeholder}
      value={String(mail[key] ?? '')}
      onChange={(value) => editMail({ [key]: value })}
    />
  );

  const sendTest = async () => {
    const port = checkedPort(portText);
    if ('error' in port) return show(port.error);
    setSending(true);
    try {
      show(
        await sendTestMail({ ...mail, smtpPort: port.port, emailRecipients: splitRecipients(recipients) }),
      );
    } catch (e) {
      show(failureMessage(e, '测试邮件发送失败'));
    } finally {
      setSending(false);
    }
  };

  return (
    <Section title="SMTP 邮件聚合服务">
      <Row label="启用 SMTP 邮件支持" description="为自动化工作流提供全局的邮件投递能力。">
        <Switch
          label="启用 SMTP 邮件支持"
          checked={mail.smtpEnabled === true}
          onChange={(on) => editMail({ smtpEnabled: on })}
        />
      </Row>
      {mail.smtpEnabled === true && (
        <div className="grid gap-3 py-3 sm:grid-cols-2">
          {mailText('smtp-host', 'SMTP 主机', 'smtpHost', 'smtp.example.com')}
          <TextField
            id="smtp-port"
            label="端口"
            type="number"
            placeholder="587"
            value={portText}
            onChange={(text) => {
              setPortText(text);
              const n = Number.parseInt(text, 10);
              if (Number.isFinite(n)) editMail({ smtpPort: n });
            }}
          />
          {mailText('smtp-username', '用户名', 'smtpUsername', 'bot@example.com')}
          {mailText('smtp-password', '密码', 'smtpPassword', '••••••••', 'password')}
          {mailText('smtp-from', '发件人 (From)', 'smtpFrom', 'bot@example.com')}
          <div className="sm:col-span-2">
            <label htmlFor="smtp-recipients" className="block text-sm font-medium">
              全局抄送收件人
            </label>
            <textarea
              id="smtp-recipients"
              rows={3}
              className={field}
              placeholder="ops@example.com, lead@example.com"
              value={recipients}
              onChange={(e) => {
                setRecipients(e.target.value);
                editMail({ emailRecipients: splitRecipients(e.target.value) });
              }}
            />
          </div>
          <div>
            <button
              type="button"
              className="rounded border px-2 py-1 text-sm disabled:opacity-50"
              disabled={sending}
              onClick={() => void sendTest()}
            >
              {sending ? '投递中...' : '发送测试邮件'}
            </button>
          </div>
        </div>
      )}
    </Section>
  );
}
