// The stored data of a long-used install, made the way the program would have made it: chat
// messages of varied length (prompts, Markdown replies, some with command and file-change blocks)
// for `append_chat_messages`, and the three CLIs' session logs for the usage statistics.

import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

// A small deterministic generator: every run seeds the same data.
function random(seed) {
  let s = seed >>> 0 || 1;
  return () => {
    s = (Math.imul(s, 1103515245) + 12345) >>> 0;
    return s / 2 ** 32;
  };
}

const WORDS = (
  'the function returns a value when called with input file changed test passes build error fixed ' +
  'module parser reader writer table column index cache request reply session stream token config ' +
  'handler router branch commit merge rebase review diff patch schema record field option default'
).split(' ');

function words(rnd, count) {
  const out = [];
  for (let i = 0; i < count; i += 1) out.push(WORDS[Math.floor(rnd() * WORDS.length)]);
  return out.join(' ');
}

function sentences(rnd, chars) {
  let text = '';
  while (text.length < chars) {
    const s = words(rnd, 6 + Math.floor(rnd() * 12));
    text += `${s.charAt(0).toUpperCase()}${s.slice(1)}. `;
  }
  return text.trim();
}

const time = (i) => new Date(Date.UTC(2026, 0, 1, 8, 0, 0) + i * 7000).toISOString();

/** A prompt of 40 to 400 characters. */
function prompt(rnd, i) {
  return `${sentences(rnd, 40 + Math.floor(rnd() * 360))} (step ${i})`;
}

/** A Markdown reply of 150 to 1,800 characters, a third of them with blocks. */
function reply(rnd, i) {
  const parts = [`## Step ${i}`, sentences(rnd, 80 + Math.floor(rnd() * 500))];
  if (rnd() < 0.5)
    parts.push('```ts\n' + `export function part${i}(input: string) {\n  return input.trim();\n}\n` + '```');
  if (rnd() < 0.4) parts.push(['- ', '- ', '- '].map((d) => d + words(rnd, 5)).join('\n'));
  if (rnd() < 0.3) parts.push(sentences(rnd, 200 + Math.floor(rnd() * 800)));
  const content = parts.join('\n\n');
  const kind = rnd();
  const blocks =
    kind < 0.17
      ? [
          {
            kind: 'command',
            label: 'Run tests',
            command: `npm test -- part${i}`,
            status: 'completed',
            exitCode: 0,
            output: `PASS src/part${i}.test.ts\n`.repeat(1 + Math.floor(rnd() * 6)),
          },
        ]
      : kind < 0.33
        ? [
            {
              kind: 'fileChange',
              path: `src/part${i % 400}.ts`,
              changeType: 'update',
              status: 'completed',
              diff: `@@ -1,3 +1,3 @@\n-${words(rnd, 8)}\n+${words(rnd, 8)}\n ${words(rnd, 6)}`,
            },
          ]
        : null;
  return { content, blocks };
}

/** `count` messages of one tab, prompt and reply by turns; the last one's id is `${prefix}-${count - 1}`. */
export function tabMessages(prefix, count, seed) {
  const rnd = random(seed);
  const messages = [];
  for (let i = 0; i < count; i += 1) {
    const base = { id: `${prefix}-${i}`, timestamp: time(i), attachments: [], isStreaming: false };
    if (i % 2 === 0) {
      const text = prompt(rnd, i);
      messages.push({ ...base, role: 'user', cliId: 'codex', content: text, rawContent: text });
    } else {
      const { content, blocks } = reply(rnd, i);
      messages.push({
        ...base,
        role: 'assistant',
        cliId: 'codex',
        content,
        rawContent: content,
        contentFormat: 'markdown',
        transportKind: 'codex-app-server',
        blocks,
        exitCode: 0,
        durationMs: 1000 + Math.floor(rnd() * 30000),
        promptTokens: 1000 + Math.floor(rnd() * 9000),
        completionTokens: 100 + Math.floor(rnd() * 2000),
        totalTokens: 12000,
      });
    }
  }
  return messages;
}

const SEED_TIME = '2026-01-01T00:00:00.000Z';

/** The "save_terminal_state" arguments: one workspace at `root`, `tabs` tabs, `active` the active one. */
export function workbench(root, tabs, active) {
  return {
    state: {
      workspaces: [
        {
          id: 'ws-bench',
          name: 'bench',
          rootPath: root,
          locationKind: 'local',
          branch: 'main',
          currentWriter: 'codex',
          activeAgent: 'codex',
          dirtyFiles: 0,
          failingChecks: 0,
          lastSnapshot: null,
        },
      ],
      terminalTabs: tabs.map((id, i) => ({
        id,
        title: `bench · ${i + 1}`,
        workspaceId: 'ws-bench',
        selectedCli: 'codex',
        planMode: false,
        fastMode: false,
        modelOverrides: {},
        permissionOverrides: {},
        transportSessions: {},
        contextBoundariesByCli: {},
        draftPrompt: '',
        draftAttachments: [],
        status: 'idle',
        lastActiveAt: SEED_TIME,
      })),
      activeTerminalTabId: active,
      chatSessions: {},
    },
  };
}

/** One "append_chat_messages" request: the tab's session and its messages. */
export function appendRequest(root, tabId, messages) {
  return {
    request: {
      seeds: [
        {
          terminalTabId: tabId,
          session: {
            id: `session-${tabId}`,
            terminalTabId: tabId,
            workspaceId: 'ws-bench',
            projectRoot: root,
            projectName: 'bench',
            messages: [],
            compactedSummaries: [],
            createdAt: SEED_TIME,
            updatedAt: SEED_TIME,
          },
          messages,
        },
      ],
    },
  };
}

function iso(ms) {
  return new Date(ms).toISOString();
}

function write(path, text) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
}

const line = (value) => `${JSON.stringify(value)}\n`;

/**
 * `count` CLI sessions under `home`, a third each for Claude, Codex and Gemini, spread over the
 * last 90 days, each of 2 to 9 turns, in 40 projects. Answers the total bytes written.
 */
export function cliSessions(home, count, now = Date.now()) {
  const rnd = random(7);
  let bytes = 0;
  const claudeModels = ['claude-sonnet-4-5', 'claude-opus-4-1', 'claude-haiku-4-5'];
  for (let n = 0; n < count; n += 1) {
    const start = now - Math.floor(rnd() * 90 * 24 * 3600 * 1000);
    const turns = 2 + Math.floor(rnd() * 8);
    const project = `/work/p${n % 40}`;
    let text = '';
    let path;
    let t = start;
    if (n % 3 === 0) {
      const session = `c${n}`;
      for (let i = 0; i < turns; i += 1) {
        t += 20000;
        text += line({
          type: 'user',
          message: { role: 'user', content: sentences(rnd, 120) },
          timestamp: iso(t),
          sessionId: session,
          cwd: project,
        });
        text += line({
          message: {
            id: `msg_${session}_${i}`,
            type: 'message',
            role: 'assistant',
            model: claudeModels[n % 3],
            content: [{ type: 'text', text: sentences(rnd, 300) }],
            usage: {
              input_tokens: 100 + i,
              cache_creation_input_tokens: 20 + (i % 5),
              cache_read_input_tokens: 300 + i,
              output_tokens: 50 + (i % 17),
            },
          },
          requestId: `req_${session}_${i}`,
          type: 'assistant',
          timestamp: iso(t + 500),
          sessionId: session,
          cwd: project,
        });
      }
      path = join(home, '.claude/projects', `-work-p${n % 40}`, `${session}.jsonl`);
    } else if (n % 3 === 1) {
      const id = `0199${100000 + n}`;
      text += line({
        timestamp: iso(t),
        type: 'session_meta',
        payload: { id, cwd: project, originator: 'codex_cli_rs', source: 'cli', model_provider: 'openai' },
      });
      text += line({ timestamp: iso(t), type: 'turn_context', payload: { cwd: project, model: 'gpt-5' } });
      let input = 0;
      let cached = 0;
      let output = 0;
      for (let i = 0; i < turns; i += 1) {
        t += 20000;
        text += line({
          timestamp: iso(t),
          type: 'response_item',
          payload: {
            type: 'message',
            role: 'assistant',
            content: [{ type: 'output_text', text: sentences(rnd, 300) }],
          },
        });
        const d = [400 + i, 200 + i, 60 + (i % 11)];
        input += d[0];
        cached += d[1];
        output += d[2];
        const usage = (a, c, o) => ({
          input_tokens: a,
          cached_input_tokens: c,
          output_tokens: o,
          reasoning_output_tokens: 0,
          total_tokens: a + o,
        });
        text += line({
          timestamp: iso(t + 10),
          type: 'event_msg',
          payload: {
            type: 'token_count',
            info: { total_token_usage: usage(input, cached, output), last_token_usage: usage(...d) },
          },
        });
      }
      const day = iso(start).slice(0, 10);
      path = join(
        home,
        '.codex/sessions',
        day.slice(0, 4),
        day.slice(5, 7),
        day.slice(8, 10),
        `rollout-${n}-${id}.jsonl`,
      );
    } else {
      const id = `g${n}`;
      text += line({ sessionId: id, projectHash: 'h', startTime: iso(t), lastUpdated: iso(t), kind: 'main' });
      for (let i = 0; i < turns; i += 1) {
        t += 20000;
        text += line({
          id: `${id}u${i}`,
          timestamp: iso(t),
          type: 'user',
          content: [{ text: sentences(rnd, 120) }],
        });
        text += line({
          id: `${id}m${i}`,
          timestamp: iso(t + 400),
          type: 'gemini',
          content: sentences(rnd, 300),
          tokens: { input: 500 + i, output: 70, cached: 100, total: 570 + i },
          model: 'gemini-2.5-pro',
        });
        text += line({ $set: { lastUpdated: iso(t + 400) } });
      }
      path = join(home, '.gemini/tmp', `p${n % 40}`, 'chats', `session-${n}.jsonl`);
    }
    write(path, text);
    bytes += text.length;
  }
  return bytes;
}
