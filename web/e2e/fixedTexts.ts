// The English the page may show: the texts the design fixes in English (labels, states and
// native messages the page shows as they are), names of programs and formats, and what only
// looks like words (paths, flags, hashes). Anything else in English is a text of the project's
// own that should be Chinese.

export interface ShownText {
  text: string;
  where: string;
}

/** Whole texts, matched where they stand inside a shown text; the longest is taken first. */
export const FIXED_TEXTS: readonly string[] = [
  // The default models' names.
  'GPT-4.1 Mini',
  'Claude Sonnet 4',
  'Claude 3.7 Sonnet',
  'Gemini 2.5 Pro',
  'Gemini 2.5 Flash',
  'API Key',
  'Aa',
  'Acme AI Gateway',
  'Activity',
  'Author',
  'Auto',
  'Base URL',
  'CLI wrapper was not found in the current app PATH.',
  'Changed files',
  'Close Git drawer',
  'Codex 使用 workspace-write，Claude 使用 acceptEdits，Gemini 使用 auto_edit。',
  'Collapse commit section',
  'Commit',
  'Commit message',
  'Commits',
  'Desktop App',
  'Discard all',
  'Entry',
  'Feature Flag',
  'File Change',
  'Files',
  'Flat',
  'Full Access',
  'Git change panel',
  'GitHub Repository',
  'Hide terminal panel',
  'Hooks',
  'Hooks 概览',
  'Hooks 详情',
  'LOCAL CLI',
  'List view',
  'MCP 服务器 (Model Context Protocol)',
  'Message',
  'Models',
  'New Chat',
  'New terminal',
  'No models',
  'Note',
  'Open Source',
  'OpenAI Compatible',
  'OpenAI Compatible 通常填写根域名或 /v1 根路径。',
  'Plugin Models',
  'Prompt Library',
  'Provider Missing',
  'Provider Name',
  'Radar',
  'Refresh Git data',
  'Resize Git drawer',
  'Resize branches and commits',
  'Resize changes and branches',
  'Resize commits and details',
  'Resize terminal panel',
  'SSH Agent 适合本机已有密钥，Identity file 适合指定私钥文件，Password 适合直接用服务器账号密码登录。',
  'Search',
  'Search commits',
  'Security',
  'Sessions',
  'Settings',
  'Skill',
  'Stage all',
  'Terminal tabs',
  'Title',
  'Tree',
  'Unstaged',
  'Vendors',
  'Version',
  'Website URL',
  'Workflow Canvas',
  'Workspace Activity',
  'Workspace sessions',
  'ab',
  'events',
  'fail',
  'just now',
  'prod, shanghai',
  'success',
  'ubuntu',
  'unlinked',
  'workspace-write',
  '例如：1. 运行 npm run lint 无报错。 2. 所有修改均符合项目代码规范...',
  '例如：prod-shanghai',
  '例如：检查 src/components 目录下的所有文件，修复所有 ESLint 和 TypeScript 类型错误...',
  '保存 Hooks 配置',
  '先在模型提供商页面启用至少一个 OpenAI Compatible、Claude 或 Gemini provider， 然后就可以在同一段对话里自由切换模型。',
  '先确定 CLI 和作用域，再编辑当前目标下的 hooks 内容。',
  '全局 SMTP 尚未启用。请先到 Settings 完成 SMTP 和默认收件人配置。',
  '刷新 Hooks 配置',
  '单次任务最多允许 Agent 交互的轮数',
  '当前全局 SMTP 未启用。你仍可先开启这个开关，邮件会在 Settings 配置完成后才会实际发送。',
  '当前服务还没有 provider',
  '当前未发现 ~/.claude/settings.json，无法展示本地 Claude CLI 配置。',
  '当检测到 rm -rf、系统级修改等潜在破坏性指令时，强制暂停运行。',
  '当检测到即将向远程仓库执行 git push 操作时，强制暂停运行。',
  '拖拽节点排版，直接连出 success / fail 两条路由。',
  '控制任务结束后是否发送邮件通知。SMTP 与收件人来自 Settings 全局配置。',
  '推荐模型 (Execution Mode)',
  '新增 Provider',
  '新建全局 Prompt',
  '新建工作区 Prompt',
  '显示 API Key',
  '权限配置 (Permission Profile)',
  '添加 Hook',
  '添加一条 Hook 后保存，CLI 会在后续会话生命周期中读取并执行。',
  '用户级 Codex Hooks，交给 Codex CLI 在生命周期内执行。',
  '管理可在输入框中通过 slash command 注入的自定义提示词模板。',
  '统一管理 Codex、Claude Code、Gemini CLI 的 hooks 配置，运行时仍由各自 CLI 接管。',
  '绿色连接 success，红色连接 fail。拖拽节点排版，点击节点后从右侧抽屉编辑属性。',
  '详细描述 Agent 需要执行的具体动作和范围。',
  '请先在 Vendors 启用一个 OpenAI Compatible provider',
  '还没有 Hooks',
  '这里显示的是当前项目 strict 命中的真实会话；为空不代表这台机器没有其他可见历史。',
  '远程 Shell',
  '选择该任务最适合的 Agent 模型以及沙箱权限级别。',
  '配置 Agent 在无人值守模式下的行为限制和防御机制。',
];

/** Texts the design fixes with a number or name inside. */
export const FIXED_PATTERNS: readonly RegExp[] = [
  /\b\d+[mhd] ago\b/g,
  /\bChanged Files \d+ files\b/g,
  /\bSession started for .*\. Open a folder, choose a CLI, and send a prompt\./g,
  /^Close .+$/g,
  /^.+ actions$/g,
  /^chrome, msedge, firefox, or \S+$/g,
  /· (?:Commit|Time)\b/g,
  /^继承 · (?:standard|full access|read-only)$/g,
  /^auto 或 \S+$/g,
  /^当前 session usage \S+ tokens(?:。\S+ 当前没有返回可用的 context window，因此不显示百分比。|，占 \S+ 当前上报的 context window \S+ tokens 的 \S+。)当前 tab 累计 usage 为 \S+ tokens。$/g,
];

/** Names of programs, services, formats and protocols, which no language translates. */
export const NAMES: readonly string[] = [
  'Quarrow',
  'Codex',
  'Claude',
  'Gemini',
  'CLI',
  'Git',
  'GitHub',
  'HEAD',
  'MCP',
  'SSH',
  'SMTP',
  'SQLite',
  'JSON',
  'API',
  'URL',
  'PATH',
  'Cron',
  'OpenAI',
  'Markdown',
  'ESLint',
  'TypeScript',
  'npm',
  'bash',
  'TXT',
  'VS',
  'Code',
  'ID',
  'AI',
  'UI',
  'Lint',
  'Shift',
  'Tab',
  'Enter',
  'Token',
  'ProxyJump',
];

// Paths, addresses, host and file names, ids with a number (model ids), flags, hashes, key stubs, placeholders in braces and
// code in backticks: no words.
const NOT_WORDS = [
  /\b[a-z]+:\/\/\S+/gi,
  /(?:~|\.{1,2})?\/[\w.@~+-]+(?:\/[\w.@~+-]*)*/g,
  /\b[\w-]+(?:\.[\w-]+)+/g,
  /\b(?=[\w.-]*\d)[a-z][\w.]*(?:-[\w.]+)+/gi,
  /(?:^|\s)--?[a-z][\w-]*/gi,
  /\bsk-\.\.\./g,
  /\{[\w.]+\}/g,
  /`[^`]*`/g,
];

const escaped = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
// Longest first, and only where it stands as whole words: "ab" must not hide "Lab".
const FIXED = [...FIXED_TEXTS]
  .sort((a, b) => b.length - a.length)
  .map((text) => new RegExp(`(?<![A-Za-z])${escaped(text)}(?![A-Za-z])`, 'g'));

// A commit id goes first: a fixed text at its start ("ab" of "ab5af43") would leave a stub of it.
const COMMIT_ID = /\b[0-9a-f]{7,40}\b/g;

/** The English words of `text` that none of the above accounts for. */
export function englishLeft(text: string, userData: readonly string[] = []): string[] {
  let rest = text;
  for (const pattern of [COMMIT_ID, ...FIXED_PATTERNS, ...FIXED, ...NOT_WORDS])
    rest = rest.replace(pattern, ' ');
  const known = new Set([...NAMES, ...userData].map((w) => w.toLowerCase()));
  return (rest.match(/[A-Za-z][A-Za-z']*[A-Za-z]/g) ?? []).filter((w) => !known.has(w.toLowerCase()));
}
