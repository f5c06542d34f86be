// Conversations for the end-to-end tests and the conversation benchmark: long sessions with
// Markdown, code fences, command and file-change blocks, and one reply holding every block kind.

type Message = Record<string, unknown> & { id: string; role: string; content: string };

const time = (i: number) => new Date(Date.UTC(2026, 0, 1, 8, 0, 0) + i * 1000).toISOString();

/** `count` messages alternating prompt and reply; `planted` is written into message number 17. */
export function longConversation(count: number, planted = 'zebracorn'): Message[] {
  return Array.from({ length: count }, (_, i) => {
    const base = { id: `msg-long-${i}`, timestamp: time(i), attachments: [], isStreaming: false };
    const extra = i === 16 ? ` ${planted}` : '';
    if (i % 2 === 0)
      return {
        ...base,
        role: 'user',
        cliId: 'codex',
        content: `Question ${i}: how does part ${i} work?${extra}`,
      };
    const kind = i % 6;
    const markdown = `## Answer ${i}\n\nThe **module ${i}** reads its input and *writes* a table:\n\n| key | value |\n|---|---|\n| a | ${i} |\n\n\`\`\`ts\nexport const value${i} = ${i};\n\`\`\`\n${extra}`;
    const blocks =
      kind === 1
        ? [
            {
              kind: 'command',
              label: 'Run tests',
              command: `npm test -- part${i}`,
              status: 'completed',
              exitCode: 0,
              output: 'ok\n'.repeat(3),
            },
          ]
        : kind === 3
          ? [
              {
                kind: 'fileChange',
                path: `src/part${i}.ts`,
                changeType: 'update',
                status: 'completed',
                diff: `@@ -1 +1 @@\n-old ${i}\n+new ${i}`,
              },
            ]
          : null;
    return {
      ...base,
      role: 'assistant',
      cliId: 'codex',
      content: markdown,
      rawContent: markdown,
      contentFormat: 'markdown',
      blocks,
      exitCode: 0,
      durationMs: 1200,
    };
  });
}

const PIXEL =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

export const EVERY_BLOCK: Record<string, unknown>[] = [
  { kind: 'text', text: 'Here is **the plan**.', format: 'markdown' },
  { kind: 'reasoning', text: 'First line\nsecond line\nthird line' },
  {
    kind: 'command',
    label: 'Build',
    command: 'make',
    cwd: '/elsewhere',
    status: 'completed',
    exitCode: 2,
    output: 'error: x',
  },
  {
    kind: 'fileChange',
    path: 'src/a.ts',
    diff: '@@ -1 +1 @@\n-a\n+b',
    changeType: 'update',
    status: 'completed',
  },
  { kind: 'tool', tool: 'search', source: 'mcp', status: 'completed', summary: 'found 3' },
  { kind: 'subagent', id: 'sa1', label: 'Reviewer', description: 'checks the diff', status: 'running' },
  {
    kind: 'approvalRequest',
    requestId: 'req-1',
    toolName: 'shell',
    title: 'Run rm',
    description: 'removes a file',
    state: 'pending',
  },
  { kind: 'orchestrationPlan', title: 'Auto plan', goal: 'Ship it', status: 'running' },
  { kind: 'orchestrationStep', stepId: 's1', owner: 'claude', title: 'Review', status: 'completed' },
  { kind: 'plan', text: '1. [done] Read code\n2. Write tests' },
  {
    kind: 'autoRoute',
    targetCli: 'gemini',
    title: 'Route to Gemini',
    reason: 'long context',
    state: 'pending',
  },
  { kind: 'codexGoal', status: 'paused', message: 'waiting on review' },
  { kind: 'status', level: 'warning', text: 'rate limited' },
  {
    kind: 'image',
    artifact: {
      id: 'img-1',
      path: '/nowhere/a.png',
      source: PIXEL,
      alt: 'a dot',
      fileName: 'a.png',
      mediaType: 'image/png',
    },
  },
];
