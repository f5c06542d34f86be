/*
 * Holds the JavaScript that gives the page its link to the program: one WebSocket carrying JSON
 * both ways. A call gets a numeric id and a promise kept in a pending map; it is sent at once if
 * the socket is open, otherwise its id waits in the outbox until it opens. Incoming messages with
 * a string "event" go to the listeners of that name, others settle the pending call with their id.
 * The window, app, notification and process helpers are thin wrappers over the same invoke and
 * listen. Loading the script twice is harmless, since it returns when the global already exists.
 */
#include "shell/bridge_script.hpp"

namespace quarrow::shell {

namespace {

// Loaded as a classic script at the top of <head>, so it exists before the page's modules run.
constexpr std::string_view kBridge = R"js((() => {
  'use strict';
  if (window.__QUARROW_SHELL__) return;
  const LOST = 'connection to Quarrow was lost';
  const pending = new Map();   // id -> {resolve, reject, sent}
  const outbox = [];           // ids waiting for the socket
  const listeners = new Map(); // event -> Set of handlers
  let socket = null;
  let open = false;
  let nextId = 1;
  let retries = 0;

  function connect() {
    const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    socket = new WebSocket(scheme + location.host + '/__quarrow/ipc');
    socket.onopen = () => {
      open = true;
      retries = 0;
      while (outbox.length) {
        const id = outbox.shift();
        const call = pending.get(id);
        if (!call) continue;
        call.sent = true;
        socket.send(call.text);
      }
    };
    socket.onmessage = (message) => {
      let msg;
      try { msg = JSON.parse(message.data); } catch (_) { return; }
      if (typeof msg.event === 'string') {
        const set = listeners.get(msg.event);
        if (!set) return;
        for (const handler of Array.from(set)) {
          try { handler(msg.payload); } catch (err) { console.error(err); }
        }
        return;
      }
      const call = pending.get(msg.id);
      if (!call) return;
      pending.delete(msg.id);
      if (Object.prototype.hasOwnProperty.call(msg, 'error')) call.reject(msg.error);
      else call.resolve(msg.result);
    };
    socket.onclose = () => {
      // Answers to calls already sent can never arrive; queued calls fail too when
      // the socket never opened, so a refused page does not wait forever.
      const neverOpened = !open;
      open = false;
      socket = null;
      for (const [id, call] of Array.from(pending)) {
        if (call.sent || neverOpened) {
          pending.delete(id);
          call.reject(LOST);
        }
      }
      outbox.length = 0;
      for (const [id, call] of pending) if (!call.sent) outbox.push(id);
      const delay = Math.min(5000, 200 * Math.pow(2, retries++));
      setTimeout(connect, delay);
    };
  }

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      let text;
      try {
        text = JSON.stringify({ id, cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (err) {
        reject(String(err));
        return;
      }
      const call = { resolve, reject, sent: false, text };
      pending.set(id, call);
      if (open && socket) {
        call.sent = true;
        socket.send(text);
      } else {
        outbox.push(id);
      }
    });
  }

  function listen(event, handler) {
    const name = String(event);
    let set = listeners.get(name);
    if (!set) listeners.set(name, (set = new Set()));
    const entry = (payload) => handler(payload);
    set.add(entry);
    return Promise.resolve(() => {
      set.delete(entry);
      if (set.size === 0 && listeners.get(name) === set) listeners.delete(name);
    });
  }

  const plugin = (name) => () => invoke('plugin:' + name, {});
  const shell = {
    invoke,
    listen,
    convertFileSrc: (path) => '/__quarrow/asset/' + encodeURIComponent(String(path)),
    window: Object.freeze({
      minimize: plugin('window|minimize'),
      toggleMaximize: plugin('window|toggle_maximize'),
      close: plugin('window|close'),
      startDragging: plugin('window|start_dragging'),
      isMaximized: plugin('window|is_maximized'),
      isFocused: plugin('window|is_focused'),
      onResized: (cb) => listen('quarrow://window-resized', cb),
      onFocusChanged: (cb) => listen('quarrow://window-focus', cb),
    }),
    app: Object.freeze({
      getName: plugin('app|name'),
      getVersion: plugin('app|version'),
      getIdentifier: plugin('app|identifier'),
    }),
    notification: Object.freeze({
      isPermissionGranted: plugin('notification|is_permission_granted'),
      requestPermission: plugin('notification|request_permission'),
      sendNotification: (n) => {
        const value = typeof n === 'string' ? { title: n } : n || {};
        return invoke('plugin:notification|notify', { title: String(value.title ?? ''), body: String(value.body ?? '') });
      },
    }),
    process: Object.freeze({ relaunch: plugin('process|restart') }),
  };
  Object.defineProperty(window, '__QUARROW_SHELL__', { value: Object.freeze(shell), enumerable: false });
  connect();
})();
)js";

}  // namespace

// The view refers to a constant with static lifetime, so it stays valid for the whole run. When
// changing the script, keep its reconnect rules. Waits double from 200 ms (200, 400, 800, 1600,
// 3200) and then stay at 5000 until a socket opens. A call already sent is rejected on close and
// not sent again, so a reconnect cannot run a command twice. A call made while disconnected waits
// for the next attempt and is rejected if that one closes without opening. Ids keep counting
// across sockets, so an old id never names a new call.
std::string_view bridge_script() { return kBridge; }

}  // namespace quarrow::shell
