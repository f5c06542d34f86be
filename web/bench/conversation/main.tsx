// Mounts the real ChatConversation and page store over 5,000 messages, or paints the same messages
// as static HTML (mode=static), and reports the timings on window.__benchResult.

import './bench.css';
import { longConversation } from '../../e2e/conversationFixture';

type Result = Record<string, number | number[]>;
declare global {
  interface Window {
    __benchResult?: Result;
  }
}

const COUNT = 5000;
const CHUNKS = 500;
const mode = new URLSearchParams(location.search).get('mode') ?? 'app';
const messages = longConversation(COUNT);
const root = document.getElementById('root') as HTMLElement;

const afterPaint = () =>
  new Promise<void>((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
// A macrotask without the timer clamp: React has committed the store's update by then.
const nextTask = () =>
  new Promise<void>((r) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => r();
    channel.port2.postMessage(null);
  });

async function waitFor(selector: string) {
  while (!document.querySelector(selector)) await new Promise((r) => requestAnimationFrame(r));
}

function escape(text: string) {
  return text.replace(/[&<>]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;' })[c] as string);
}

// What a server-rendered transcript would send: every message as finished markup.
function staticHtml(): string {
  return messages
    .map((m) => {
      const text = escape(m.content);
      const body =
        m.role === 'user'
          ? `<div class="rounded-2xl bg-slate-800 px-3 py-2 text-sm text-white">${text}</div>`
          : `<div class="rounded-xl border p-3 text-sm"><h2>${escape(`Answer ${m.id}`)}</h2><p>${text.split('\n')[2] ?? ''}</p><table><tr><th>key</th><th>value</th></tr><tr><td>a</td><td>1</td></tr></table><pre class="bg-slate-900 p-3 font-mono text-xs text-slate-100"><code>${text}</code></pre></div>`;
      return `<div data-chat-message-id="${m.id}" class="py-2">${body}</div>`;
    })
    .join('');
}

async function runStatic(): Promise<Result> {
  const html = staticHtml();
  const t0 = performance.now();
  root.style.overflowY = 'auto';
  root.innerHTML = html;
  root.scrollTop = root.scrollHeight;
  await waitFor(`[data-chat-message-id="${messages[COUNT - 1].id}"]`);
  await afterPaint();
  return { firstPaintMs: performance.now() - t0 };
}

async function runApp(): Promise<Result> {
  // A shell that answers every command at once, so saving costs what it costs in the program.
  (window as unknown as Record<string, unknown>).__QUARROW_SHELL__ = {
    invoke: async () => null,
    listen: async () => () => {},
    convertFileSrc: (p: string) => p,
  };
  const [{ createElement }, { createRoot }, { MemoryRouter }, store, records, { ChatConversation }] =
    await Promise.all([
      import('react'),
      import('react-dom/client'),
      import('react-router-dom'),
      import('../../src/lib/store/store'),
      import('../../src/lib/store/records'),
      import('../../src/components/chat/ChatConversation'),
    ]);
  const ws = records.normalizeWorkspace({ id: 'w1', name: 'api', rootPath: '/src/api' });
  const tab = records.normalizeTab({ id: 't1', title: 'api' }, ws);
  const session = { ...records.newSession(tab, ws), messages: messages as never };
  const t0 = performance.now();
  store.pageStore.store.setState({
    workspaces: [ws],
    terminalTabs: [tab],
    activeTerminalTabId: tab.id,
    chatSessions: { [tab.id]: session },
  });
  createRoot(root).render(createElement(MemoryRouter, null, createElement(ChatConversation)));
  await waitFor(`[data-chat-message-id="${messages[COUNT - 1].id}"]`);
  await afterPaint();
  const firstPaintMs = performance.now() - t0;

  // The whole session in the window, then a reply streamed in 500 batched chunks.
  window.dispatchEvent(
    new CustomEvent('terminal-chat-scroll-message', { detail: { tabId: tab.id, messageId: messages[0].id } }),
  );
  await afterPaint();
  window.dispatchEvent(new CustomEvent('terminal-chat-scroll-bottom', { detail: { tabId: tab.id } }));
  const s = store.pageStore.store.getState();
  const reply = {
    ...records.systemNote('codex', ''),
    id: 'msg-streaming',
    role: 'assistant' as const,
    isStreaming: true,
  };
  store.pageStore.store.setState({
    terminalTabs: [{ ...tab, status: 'streaming' }],
    chatSessions: {
      [tab.id]: { ...s.chatSessions[tab.id], messages: [...s.chatSessions[tab.id].messages, reply] },
    },
  });
  await afterPaint();
  const rendered = document.querySelectorAll('[data-chat-message-id]').length;
  const chunkMs: number[] = [];
  for (let i = 0; i < CHUNKS; i += 1) {
    const c0 = performance.now();
    store.pageStore.store
      .getState()
      .appendStreamChunk(tab.id, reply.id, `chunk ${i} of the streamed reply, `, null);
    await nextTask();
    chunkMs.push(performance.now() - c0);
    if (i % 25 === 0) await afterPaint();
  }
  return { firstPaintMs, chunkMs, rendered };
}

(mode === 'static' ? runStatic() : runApp()).then(
  (result) => (window.__benchResult = result),
  (error: unknown) => (window.__benchResult = { error: 1, message: String(error) as never }),
);
