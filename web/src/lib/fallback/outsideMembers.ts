// The fallback's answers for what lies outside the page: folders, downloads, links, skills, the
// CLIs' files and engines, SSH, hand-over.

import { pickChatAttachments } from './attachmentPicker';
import { refuse, type Members } from './memberKit';
import { CLI_IDS } from '../clis';

const noFiles = 'CLI settings files are only available in the desktop runtime.';
// The CLIs with sample skills, and the folder each keeps them in.
const SKILL_FOLDERS: Record<string, string> = { codex: '~/.codex/skills', claude: '~/.claude/skills' };

export const outsideMembers = () =>
  ({
    // Without the native side only the spelling can tell two folders apart.
    findSameFolder: async () => null,
    pickWorkspaceFolder: async (path) => {
      const answer = (path ?? window.prompt('Enter a workspace folder path'))?.trim();
      if (!answer) return null;
      const name =
        answer
          .replace(/[\\/]+$/, '')
          .split(/[\\/]/)
          .pop() || answer;
      return { name, rootPath: answer };
    },
    pickChatAttachments,
    saveTextToDownloads: async (fileName, text) => {
      const url = URL.createObjectURL(new Blob([text], { type: 'text/plain;charset=utf-8' }));
      const link = document.createElement('a');
      link.href = url;
      link.download = fileName;
      link.click();
      setTimeout(() => URL.revokeObjectURL(url), 1000);
      return `browser-download:${fileName}`;
    },
    openExternalUrl: async (url) =>
      /^https?:\/\//i.test(url) ? window.open(url, '_blank', 'noopener,noreferrer') !== null : false,
    revealPathInFileManager: async () => false,
    getCliSkills: async (cliId) =>
      !SKILL_FOLDERS[cliId]
        ? []
        : [
            ['frontend-design', 'Polished frontend interface design workflow.'],
            ['frontend-skill', 'Minimal, structured UI composition workflow.'],
          ].map(([name, description]) => ({
            name,
            displayName: name,
            description,
            path: `${SKILL_FOLDERS[cliId]}/${name}`,
            scope: 'user',
            source: 'browser-fallback',
          })),
    detectEngines: async () =>
      CLI_IDS.map((engineType) => ({
        engineType,
        installed: true,
        version: 'browser-fallback',
        binPath: null,
        error: null,
      })),
    testSshConnection: async () => ({
      reachable: false,
      authOk: false,
      pythonOk: false,
      shell: null,
      platform: null,
      detectedCliPaths: { codex: null, claude: null, gemini: null },
      errors: ['SSH 连接测试仅在桌面端运行时可用。'],
    }),
    // The native side refuses when it cannot say where a file lives; a page never can.
    getClaudeSettingsPath: refuse(noFiles),
    getCodexConfigPath: refuse(noFiles),
    getGeminiSettingsPath: refuse(noFiles),
    reloadCodexRuntimeConfig: async () => ({
      status: 'applied',
      stage: 'browser-fallback',
      restartedSessions: 0,
      message: '浏览器回退环境不需要重新加载 Codex 运行时。',
    }),
    listGlobalMcpServers: async () => [],
    listCodexMcpRuntimeServers: async () => ({ data: [] }),
    prepareCliHandoff: async (r) => {
      const files = (r.relevantFiles ?? []).map((f) => `- \`${f}\``);
      return {
        createdAt: new Date().toISOString(),
        summary: [
          '## Previous Session Handoff',
          '',
          '### Current Goal',
          String(r.latestUserPrompt || 'Continue the current task.'),
          '',
          '### Important Findings',
          String(r.latestAssistantSummary || 'No assistant conclusion was recorded.'),
          '',
          '### Changes Made',
          ...(files.length ? files : ['- None recorded']),
          '',
          '### Validation',
          '- No validation result was recorded.',
          '',
          '### Remaining Work',
          'Continue from the current workspace state.',
          '',
          '### User Constraints',
          "- Preserve the user's stated requirements.",
        ].join('\n'),
      };
    },
  }) satisfies Members;
