// The classic-script entry of the shell object (built on its own by vite.bridge.config.ts).

import { installShell } from './shellScript';

installShell({
  target: window,
  location: window.location,
  openSocket: (url) => new WebSocket(url),
  setTimeout: (run, ms) => {
    window.setTimeout(run, ms);
  },
  reportError: (err) => console.error(err),
});
