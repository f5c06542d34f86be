import { bridge } from '../bridge';
import type { SshConnectionConfigInput, SshConnectionTestResult } from '../bridge/contract.gen';

/** Reaches the host over SSH, signs in and looks for the CLIs there. */
export const testSshConnection = (connection: SshConnectionConfigInput): Promise<SshConnectionTestResult> =>
  bridge.testSshConnection(connection);
