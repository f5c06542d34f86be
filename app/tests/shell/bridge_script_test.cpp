// The bridge script under Node with a scripted WebSocket: queueing, answers,
// events and what happens to calls when the socket drops.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "shell/bridge_script.hpp"

namespace fs = std::filesystem;

namespace {

// Runs the bridge against a fake socket and a fake setTimeout, both of which only record what they
// are given, so the harness decides when a socket opens, answers or drops and when a reconnect
// timer fires. Answers are sent back in reverse order to show that they are matched by id and not
// by position, and a second answer to the same id must change nothing. Calls are wrapped in
// outcome as soon as they are made, so a rejection becomes a value to compare and never goes
// unhandled.
constexpr const char* kHarness = R"js(
const assert = require('node:assert/strict');
const fs = require('node:fs');
const sockets = [];
class FakeSocket {
  constructor(url) { this.url = url; this.sent = []; sockets.push(this); }
  send(text) { this.sent.push(JSON.parse(text)); }
  open() { this.onopen(); }
  reply(msg) { this.onmessage({ data: JSON.stringify(msg) }); }
  drop() { this.onclose(); }
}
const timers = [];
global.window = {};
global.location = { protocol: 'http:', host: '127.0.0.1:4242' };
global.WebSocket = FakeSocket;
global.setTimeout = (fn, ms) => timers.push({ fn, ms });
eval(fs.readFileSync(process.argv[2], 'utf8'));
const shell = window.__QUARROW_SHELL__;
const settle = () => new Promise((r) => setImmediate(r));
const outcome = (p) => p.then((v) => ['ok', v], (e) => ['err', e]);

(async () => {
  assert.equal(sockets.length, 1);
  assert.equal(sockets[0].url, 'ws://127.0.0.1:4242/__quarrow/ipc');
  window.__QUARROW_SHELL__ = null;  // the page cannot replace it
  assert.notEqual(window.__QUARROW_SHELL__, null);

  // Calls made before the socket opens wait for it, in order.
  const early = outcome(shell.invoke('get_storage_info'));
  const version = outcome(shell.app.getVersion());
  const s = sockets[0];
  assert.equal(s.sent.length, 0);
  s.open();
  assert.deepEqual(s.sent.map((m) => [m.cmd, m.args]), [['get_storage_info', {}], ['plugin:app|version', {}]]);
  s.reply({ id: s.sent[1].id, result: '0.1.0' });
  s.reply({ id: s.sent[0].id, error: 'Workspace not found.' });
  s.reply({ id: s.sent[0].id, result: 'late duplicate' });
  assert.deepEqual(await early, ['err', 'Workspace not found.']);
  assert.deepEqual(await version, ['ok', '0.1.0']);

  // Events go to their listeners until unlisten.
  const seen = [];
  const off = await shell.listen('app-state', (p) => seen.push(p));
  await shell.window.onFocusChanged((f) => seen.push(['focus', f]));
  s.reply({ event: 'app-state', payload: { n: 1 } });
  s.reply({ event: 'quarrow://window-focus', payload: false });
  s.reply({ event: 'other', payload: 0 });
  off();
  s.reply({ event: 'app-state', payload: { n: 2 } });
  assert.deepEqual(seen, [{ n: 1 }, ['focus', false]]);

  // Shell helpers send only their own arguments.
  const unanswered = [
    outcome(shell.window.minimize({ isTrusted: true })),
    outcome(shell.notification.sendNotification({ title: 'Codex finished', body: 'api • reply ready', extra: 1 })),
  ];
  assert.deepEqual(s.sent.slice(-2).map((m) => [m.cmd, m.args]), [
    ['plugin:window|minimize', {}],
    ['plugin:notification|notify', { title: 'Codex finished', body: 'api • reply ready' }],
  ]);
  assert.equal(shell.convertFileSrc('/home/u/.local/share/quarrow/generated-images/a b.png'),
    '/__quarrow/asset/%2Fhome%2Fu%2F.local%2Fshare%2Fquarrow%2Fgenerated-images%2Fa%20b.png');

  // A dropped socket fails the calls in flight and reconnects with a delay.
  const inFlight = outcome(shell.invoke('slow'));
  s.drop();
  assert.deepEqual(await inFlight, ['err', 'connection to Quarrow was lost']);
  for (const p of unanswered) assert.deepEqual(await p, ['err', 'connection to Quarrow was lost']);
  assert.equal(timers.length, 1);
  timers.shift().fn();
  const s2 = sockets[1];
  const queued = outcome(shell.invoke('after_reconnect', { a: 1 }));
  s2.open();
  assert.deepEqual(s2.sent.map((m) => [m.cmd, m.args]), [['after_reconnect', { a: 1 }]]);
  s2.reply({ id: s2.sent[0].id, result: null });
  assert.deepEqual(await queued, ['ok', null]);

  // A socket that never opens (refused) does not leave calls waiting forever.
  s2.drop();
  timers.shift().fn();
  const refused = outcome(shell.invoke('get_settings'));
  sockets[2].drop();
  assert.deepEqual(await refused, ['err', 'connection to Quarrow was lost']);
  assert.ok(timers[0].ms > 200, 'backs off');
  await settle();
  console.log('bridge ok');
})().catch((e) => { console.error(e); process.exit(1); });
)js";

// Collects the standard output of a shell command. The exit status is not passed on, so a caller
// has to judge success by the text.
std::string run(const std::string& command) {
  std::array<char, 4096> buf{};
  std::string out;
  // Closing the pipe is tied to the pointer, so pclose waits for the child on return from the
  // function.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  // A command that could not be started looks the same as one that printed nothing.
  if (!pipe) return out;
  while (std::fgets(buf.data(), buf.size(), pipe.get())) out += buf.data();
  return out;
}

}  // namespace

TEST(BridgeScript, QueuesAnswersEventsAndDrops) {
  // The shell returns a nonzero status when it cannot find node, so a machine without it skips the
  // test instead of failing it.
  if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  // mkdtemp replaces the six X characters in the buffer it is given, so the template has to be a
  // string of its own that can be written to.
  std::string templ = (fs::temp_directory_path() / "quarrow-bridge-XXXXXX").string();
  fs::path dir = mkdtemp(templ.data());
  // Both streams are temporaries, closed at the end of their statement, so the scripts are fully
  // written before Node reads them.
  std::ofstream(dir / "bridge.js") << quarrow::shell::bridge_script();
  std::ofstream(dir / "harness.js") << kHarness;
  // The harness is the script Node runs, so the bridge path after it is process.argv[2], which the
  // harness reads and evaluates. Standard error is joined in, so a failed assertion shows up in
  // the compared text.
  std::string out =
      run("node " + (dir / "harness.js").string() + " " + (dir / "bridge.js").string() + " 2>&1");
  // The output is already in memory, so the directory can go before the check, whatever its
  // result.
  fs::remove_all(dir);
  // The line is printed only after the last assertion. A call that never settles fails too: with
  // setTimeout faked nothing keeps Node running, so it ends without printing the line.
  EXPECT_EQ(out, "bridge ok\n");
}
