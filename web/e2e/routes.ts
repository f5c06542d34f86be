// Every route of the page, settings sections included: what the checks over all routes visit.

export const ROUTES = [
  '/terminal',
  '/model-chat',
  '/automation',
  '/automation/workflows',
  '/automation/workflows/new',
  '/automation/jobs/new',
  '/settings/general',
  '/settings/model-providers',
  '/settings/model-providers/new',
  '/settings/session-management',
  ...[
    'agents',
    'prompts',
    'vendors',
    'projects',
    'connections',
    'mcp',
    'hooks',
    'skills',
    'usage',
    'about',
  ].map((section) => `/settings?section=${section}`),
];
