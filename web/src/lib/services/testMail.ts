import { bridge, type PageBridge } from '../bridge';

/** Sends one mail through the given SMTP set-up; the answer is the text to show. */
export const sendTestMail = (config: Parameters<PageBridge['sendTestEmailNotification']>[0]) =>
  bridge.sendTestEmailNotification(config);
