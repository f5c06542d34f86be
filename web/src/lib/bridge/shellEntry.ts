// The classic-script entry of the shell object (built on its own by vite.bridge.config.ts).

import { installShell, type ConnectionNotice } from './shellScript';

const NOTICE_ID = 'quarrow-connection-notice';

export const NOTICE_TEXT: Record<ConnectionNotice, { title: string; detail: string }> = {
  refused: {
    title: 'Quarrow is not connected',
    detail:
      'This page holds no access to Quarrow: the address Quarrow prints works once, in the browser ' +
      "that opens it first. Use Quarrow's own window, or start Quarrow again with `quarrow --browser` " +
      'to open a new page.',
  },
  lost: {
    title: 'Quarrow is not connected',
    detail:
      'The connection to Quarrow was lost, most likely because Quarrow stopped. Start Quarrow again ' +
      '(its window, or `quarrow --browser`) to go on.',
  },
};

// A banner over the page; it needs no style sheet of the page's own.
function showNotice(notice: ConnectionNotice | null): void {
  const apply = () => {
    let box = document.getElementById(NOTICE_ID);
    if (notice === null) {
      box?.remove();
      return;
    }
    if (!box) {
      box = document.createElement('div');
      box.id = NOTICE_ID;
      box.setAttribute('role', 'alert');
      box.setAttribute('data-connection-notice', '');
      Object.assign(box.style, {
        position: 'fixed',
        top: '16px',
        left: '50%',
        transform: 'translateX(-50%)',
        zIndex: '2147483647',
        maxWidth: '36rem',
        padding: '12px 16px',
        borderRadius: '8px',
        background: '#fff4e5',
        color: '#5c3b00',
        border: '1px solid #f0c36d',
        boxShadow: '0 4px 16px rgba(0,0,0,.15)',
        font: '14px/1.5 system-ui, sans-serif',
      });
      document.body.appendChild(box);
    }
    const text = NOTICE_TEXT[notice];
    box.setAttribute('data-connection-notice', notice);
    box.replaceChildren();
    const title = document.createElement('strong');
    title.textContent = text.title;
    const detail = document.createElement('div');
    detail.textContent = text.detail;
    box.append(title, detail);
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
});
