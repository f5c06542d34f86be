// The classic-script entry of the shell object (built on its own by vite.bridge.config.ts).

import { installShell, type ConnectionNotice } from './shellScript';

const NOTICE_ID = 'quarrow-connection-notice';

export const NOTICE_TEXT: Record<ConnectionNotice, { title: string; detail: string }> = {
  refused: {
    title: 'Quarrow is not connected',
    detail:
      'This page holds no access to the running Quarrow: each address Quarrow prints works once, in ' +
      'the browser that opens it first, and only while that Quarrow runs. Open the address the ' +
      'running Quarrow printed (starting `quarrow --headless` again prints a new one), or use ' +
      "Quarrow's own window.",
  },
  lost: {
    title: 'Quarrow is not connected',
    detail:
      'The connection to Quarrow was lost: Quarrow stopped or was started again. What this page shows ' +
      'is kept in Quarrow. Open the address the running Quarrow printed (starting `quarrow --headless` ' +
      "again prints a new one), or use Quarrow's own window.",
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
});
