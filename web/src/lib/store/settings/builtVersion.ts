// The version the page was built with, until the shell says its own (appVersion.ts).

import { version } from '../../../../package.json';

export const APP_VERSION: string = version.trim() || '0.0.0';
