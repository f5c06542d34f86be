// The classic-script entry of the shell object (built on its own by vite.bridge.config.ts).

import { installShell, type ConnectionNotice } from './shellScript';
import type { PageAccessHost, PageCredential } from './pageProof';

const NOTICE_ID = 'quarrow-connection-notice';

export const NOTICE_TEXT: Record<ConnectionNotice, { title: string; detail: string }> = {
  refused: {
    title: 'Quarrow 未连接',
    detail:
      '这个页面没有正在运行的 Quarrow 的访问权：Quarrow 打印的每个地址只能用一次，只在最先打开它的浏览器里、' +
      '并且只在那个 Quarrow 运行期间有效。请打开正在运行的 Quarrow 打印的地址（再次启动 `quarrow --headless` ' +
      '会打印一个新地址），或使用 Quarrow 自己的窗口。',
  },
  lost: {
    title: 'Quarrow 未连接，正在重新连接…',
    detail:
      '与 Quarrow 的连接已断开：Quarrow 已停止或重新启动。这个页面会一直尝试重新连接，连上后自动重新载入；' +
      '它显示的内容都保存在 Quarrow 里。也可以打开正在运行的 Quarrow 打印的地址（再次启动 `quarrow --headless` ' +
      '会打印一个新地址），或使用 Quarrow 自己的窗口。',
  },
};

// A banner over the page; it needs no style sheet of the page's own. A page that never reached
// Quarrow has nothing true to show, so there the notice covers it whole: an empty workbench would
// read as lost data.
function showNotice(notice: ConnectionNotice | null): void {
  const apply = () => {
    let cover = document.getElementById(NOTICE_ID);
    if (notice === null) {
      cover?.remove();
      return;
    }
    if (!cover) {
      cover = document.createElement('div');
      cover.id = NOTICE_ID;
      document.body.appendChild(cover);
    }
    const covering = notice === 'refused';
    Object.assign(cover.style, {
      position: 'fixed',
      inset: covering ? '0' : 'auto',
      top: covering ? '0' : '16px',
      left: covering ? '0' : '50%',
      transform: covering ? 'none' : 'translateX(-50%)',
      zIndex: '2147483647',
      display: 'flex',
      alignItems: 'center',
      justifyContent: 'center',
      background: covering ? '#f5f5f4' : 'transparent',
    });
    const box = document.createElement('div');
    box.setAttribute('role', 'alert');
    box.setAttribute('data-connection-notice', notice);
    Object.assign(box.style, {
      maxWidth: '36rem',
      padding: '12px 16px',
      borderRadius: '8px',
      background: '#fff4e5',
      color: '#5c3b00',
      border: '1px solid #f0c36d',
      boxShadow: '0 4px 16px rgba(0,0,0,.15)',
      font: '14px/1.5 system-ui, sans-serif',
    });
    const text = NOTICE_TEXT[notice];
    const title = document.createElement('strong');
    title.textContent = text.title;
    const detail = document.createElement('div');
    detail.textContent = text.detail;
    box.append(title, detail);
    cover.replaceChildren(box);
  };
  if (document.body) apply();
  else document.addEventListener('DOMContentLoaded', apply, { once: true });
}

// Kept in this origin's own storage: no other port or host of the machine can read it.
const CREDENTIAL_KEY = 'quarrow.pageCredential';

const hex = (bytes: ArrayBuffer | Uint8Array) =>
  Array.from(new Uint8Array(bytes), (b) => b.toString(16).padStart(2, '0')).join('');
const fromHex = (text: string) => new Uint8Array((text.match(/../g) ?? []).map((pair) => parseInt(pair, 16)));

// The launch address's key leaves the address bar before the page's router or anything else sees
// it; the socket redeems it.
function takeLaunchKeyFromAddress(): string | null {
  const url = new URL(window.location.href);
  const key = url.searchParams.get('key');
  if (key === null) return null;
  url.searchParams.delete('key');
  window.history.replaceState(window.history.state, '', url.pathname + url.search + url.hash);
  return key;
}
let launchKey = takeLaunchKeyFromAddress();

const access: PageAccessHost = {
  launchKey: () => launchKey,
  dropLaunchKey: () => {
    launchKey = null;
  },
  load: () => {
    try {
      const kept = JSON.parse(window.localStorage.getItem(CREDENTIAL_KEY) ?? 'null') as PageCredential | null;
      return kept && typeof kept.id === 'string' && typeof kept.key === 'string' ? kept : null;
    } catch {
      return null;
    }
  },
  save: (credential) => window.localStorage.setItem(CREDENTIAL_KEY, JSON.stringify(credential)),
  nonce: () => hex(window.crypto.getRandomValues(new Uint8Array(32))),
  mac: async (keyHex, message) => {
    const key = await window.crypto.subtle.importKey(
      'raw',
      fromHex(keyHex),
      { name: 'HMAC', hash: 'SHA-256' },
      false,
      ['sign'],
    );
    return hex(await window.crypto.subtle.sign('HMAC', key, new TextEncoder().encode(message)));
  },
};

installShell({
  target: window,
  location: window.location,
  openSocket: (url) => new WebSocket(url),
  setTimeout: (run, ms) => {
    window.setTimeout(run, ms);
  },
  startTimer: (run, ms) => {
    const timer = window.setTimeout(run, ms);
    return () => window.clearTimeout(timer);
  },
  reportError: (err) => console.error(err),
  showNotice,
  reload: () => window.location.reload(),
  access,
});
