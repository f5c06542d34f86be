/*
 * Runs blocking libsecret calls that a deadline or a stop request can end. A SecretCall shares its
 * State with one process-wide watch, whose thread cancels the State's GCancellable once its time
 * is up; a stop request does the same through a callback. Each store function restarts the
 * deadline, gives up if the wait has already ended, then makes its synchronous call with that
 * cancellable. Replies heard on the session bus push back the deadlines of all running waits.
 * Where both locks are needed, the watch's is taken before the State's.
 */
#include "platform/credential_store.hpp"

#include <libsecret/secret.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace quarrow {

namespace {

// With SECRET_SCHEMA_NONE libsecret matches the schema's name as well as the attributes, so
// changing the name would leave items already stored unfound. The entry with a null name ends the
// attribute list.
const SecretSchema* quarrow_schema() {
  static const SecretSchema schema = {"org.quarrow.Secret",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {kSecretAttrApplication, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {kSecretAttrKind, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {kSecretAttrId, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {kSecretAttrService, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {kSecretAttrPosition, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {kSecretAttrDataDir, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

struct HashTableDeleter {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using HashTable = std::unique_ptr<GHashTable, HashTableDeleter>;

struct ErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};

// The table borrows the map's strings; it must not outlive `attributes`.
HashTable make_table(const SecretAttributes& attributes) {
  HashTable table(g_hash_table_new(g_str_hash, g_str_equal));
  for (const auto& [k, v] : attributes)
    g_hash_table_insert(table.get(), const_cast<char*>(k.c_str()), const_cast<char*>(v.c_str()));
  return table;
}

}  // namespace

// Shared by the SecretCall, the watch's entries and the stop callback, so the cancellable lives
// until the last of them lets go. `mu` guards `until` and `ended`.
struct SecretCall::State {
  GCancellable* cancellable = g_cancellable_new();
  std::chrono::steady_clock::time_point until;
  std::mutex mu;
  std::optional<std::string> ended;
  ~State() { g_object_unref(cancellable); }
  void end(std::string why) {
    {
      std::lock_guard lock(mu);
      // The first reason stays: a cancel that comes after a timeout does not replace the timeout's
      // text.
      if (ended) return;
      ended = std::move(why);
    }
    // Done after `mu` is released, because cancelling runs handlers and wakes the stuck call,
    // which then reads the reason through ended(). The reason is set first so that it is there to
    // be read.
    g_cancellable_cancel(cancellable);
  }
};

namespace {

// One thread ends every wait that outlives its limit, however its calls are
// stuck (a sync call of libsecret runs its own loop until its answer comes).
class SecretWatch {
 public:
  static SecretWatch& instance() {
    // Left to the end of the program: a call may still wait while it exits.
    static SecretWatch* watch = new SecretWatch;
    return *watch;
  }
  void add(const std::shared_ptr<SecretCall::State>& call, std::chrono::milliseconds limit) {
    // Done before `mu_` is taken: connecting may block, and the filter needs `mu_` on the bus's
    // thread.
    std::call_once(heard_, [] { hear_the_bus(); });
    std::lock_guard lock(mu_);
    calls_.insert({call->until, call, limit});
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    // The new entry may be due sooner than the one the thread sleeps for.
    wake_.notify_all();
  }
  // The call's wait starts again: each call to the store gets the whole limit.
  void rearm(const std::shared_ptr<SecretCall::State>& call, std::chrono::milliseconds limit) {
    std::lock_guard lock(mu_);
    for (auto it = calls_.begin(); it != calls_.end(); ++it)
      if (it->call == call) {
        calls_.erase(it);
        break;
      }
    {
      std::lock_guard held(call->mu);
      // The entry is already out of the set, so an ended call is not watched again and keeps its
      // reason.
      if (call->ended) return;
      call->until = std::chrono::steady_clock::now() + limit;
    }
    calls_.insert({call->until, call, limit});
    wake_.notify_all();
  }
  // The store answered something: every wait that runs starts again, so a
  // store that answers each of a lookup's calls in time is never cut off.
  void rearm_all() {
    std::lock_guard lock(mu_);
    // Entries are sorted by deadline and cannot be changed in place, so a new set is built. With a
    // limit of 10 s, a reply 8 s into a wait moves its end to 18 s after the start.
    std::set<Entry> again;
    const auto now = std::chrono::steady_clock::now();
    for (const auto& entry : calls_) {
      std::lock_guard held(entry.call->mu);
      if (!entry.call->ended) entry.call->until = now + entry.limit;
      again.insert({entry.call->until, entry.call, entry.limit});
    }
    calls_.swap(again);
    wake_.notify_all();
  }
  void remove(const std::shared_ptr<SecretCall::State>& call) {
    std::lock_guard lock(mu_);
    for (auto it = calls_.begin(); it != calls_.end(); ++it)
      if (it->call == call) {
        calls_.erase(it);
        break;
      }
  }

 private:
  struct Entry {
    std::chrono::steady_clock::time_point until;
    std::shared_ptr<SecretCall::State> call;
    std::chrono::milliseconds limit;
    // The pointer breaks ties; without it, two calls with the same deadline would count as one
    // entry and the second would never be watched.
    bool operator<(const Entry& o) const { return until < o.until || (until == o.until && call < o.call); }
  };
  void run() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (calls_.empty()) {
        wake_.wait(lock);
        continue;
      }
      const auto first = calls_.begin();
      if (std::chrono::steady_clock::now() < first->until) {
        wake_.wait_until(lock, first->until);
        continue;
      }
      // The copy keeps the State alive if its SecretCall is destroyed meanwhile. `mu_` is released
      // for end(), so other calls can come and go while the cancel runs its handlers.
      Entry due = *first;
      calls_.erase(first);
      lock.unlock();
      due.call->end(secret_call_timed_out_text(due.limit));
      lock.lock();
    }
  }
  // The store's answers come on the session bus the store's library shares;
  // a filter there hears each one (on the bus's own thread).
  static void hear_the_bus() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // Without a session bus no replies are heard, and a deadline moves only when a call begins.
    if (!bus) return;  // kept for the process, as the library keeps it
    g_dbus_connection_add_filter(
        bus,
        [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) -> GDBusMessage* {
          const auto type = g_dbus_message_get_message_type(message);
          // Only incoming replies count, errors included; signals and this program's own requests
          // leave the deadlines alone.
          if (incoming && (type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN || type == G_DBUS_MESSAGE_TYPE_ERROR))
            SecretWatch::instance().rearm_all();
          // Handing the message back lets it go on to its receiver; returning null would drop it.
          return message;
        },
        nullptr, nullptr);
  }

  std::once_flag heard_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::set<Entry> calls_;
  std::thread thread_;
};

}  // namespace

// The friend through which this file's local functions reach a call's private State.
struct SecretCallAccess {
  static GCancellable* cancellable(const SecretCall& call) { return call.state_->cancellable; }
  static void begin(const SecretCall& call);
};

std::string secret_call_timed_out_text(std::chrono::milliseconds limit) {
  // Whole seconds, rounded down but at least 1: 10000 ms gives 10, 2900 ms gives 2 and 500 ms
  // gives 1.
  return "系统钥匙串在 " + std::to_string(std::max<std::int64_t>(1, limit.count() / 1000)) +
         " 秒内没有回答。";
}

SecretCall::SecretCall(std::chrono::milliseconds limit, std::stop_token cancel)
    : limit_(limit), state_(std::make_shared<State>()) {
  // Set before add(), which sorts the entry by it.
  state_->until = std::chrono::steady_clock::now() + limit;
  SecretWatch::instance().add(state_, limit);
  // Comes last because a token that is already stopped runs the callback right here, and the State
  // must be complete by then. The callback holds the State, not `this`.
  if (cancel.stop_possible())
    on_cancel_ = std::make_unique<std::stop_callback<std::function<void()>>>(
        cancel, std::function<void()>([state = state_] { state->end(kSecretCallCancelled); }));
}

SecretCall::~SecretCall() {
  // Destroying the stop callback waits for one running on another thread, so no cancel arrives
  // through it afterwards.
  on_cancel_.reset();
  SecretWatch::instance().remove(state_);
}

std::optional<std::string> SecretCall::ended() const {
  std::lock_guard lock(state_->mu);
  return state_->ended;
}

std::chrono::steady_clock::time_point SecretCall::deadline() const {
  std::lock_guard lock(state_->mu);
  return state_->until;
}

void SecretCallAccess::begin(const SecretCall& call) {
  SecretWatch::instance().rearm(call.state_, call.limit_);
}

namespace {

// The service's words, or why the wait ended first.
Error take_error(const SecretCall& call, GError* raw) {
  std::unique_ptr<GError, ErrorDeleter> err(raw);
  // The wait's own reason goes first, since after a cancel the library's error says only that the
  // operation was cancelled.
  if (auto why = call.ended()) return Error{*why};
  return Error{err && err->message ? std::string(err->message) : std::string("credential store failure")};
}

GCancellable* cancellable_of(const SecretCall& call) { return SecretCallAccess::cancellable(call); }

}  // namespace

Status store_secret(const SecretCall& call, const SecretAttributes& attributes, const std::string& label,
                    const std::string& secret) {
  SecretCallAccess::begin(call);
  // Beginning does not revive an ended wait, so later calls on the same SecretCall fail here
  // without asking the store.
  if (auto why = call.ended()) return Error{*why};
  auto table = make_table(attributes);
  GError* err = nullptr;
  const gboolean ok = secret_password_storev_sync(quarrow_schema(), table.get(), SECRET_COLLECTION_DEFAULT,
                                                  label.c_str(), secret.c_str(), cancellable_of(call), &err);
  // A store that succeeded is reported as such even if the wait ended just as it finished.
  if (!ok || err) return take_error(call, err);
  return {};
}

Expected<std::optional<std::string>> lookup_secret(const SecretCall& call,
                                                   const SecretAttributes& attributes) {
  SecretCallAccess::begin(call);
  if (auto why = call.ended()) return Error{*why};
  auto table = make_table(attributes);
  GError* err = nullptr;
  gchar* found = secret_password_lookupv_sync(quarrow_schema(), table.get(), cancellable_of(call), &err);
  // Unlike in store_secret, a wait that has ended fails the lookup even when an answer came, and
  // the secret found is freed first.
  if (err || call.ended()) {
    if (found) secret_password_free(found);
    return take_error(call, err);
  }
  // No secret and no error means no item matched; an item with an empty secret gives an empty
  // string instead.
  if (!found) return std::optional<std::string>{};
  std::string value(found);
  // libsecret's own free function also wipes the buffer.
  secret_password_free(found);
  return std::optional<std::string>{std::move(value)};
}

Status clear_secrets(const SecretCall& call, const SecretAttributes& attributes) {
  SecretCallAccess::begin(call);
  if (auto why = call.ended()) return Error{*why};
  auto table = make_table(attributes);
  GError* err = nullptr;
  // The result is ignored because it is also false when nothing matched; only the error tells of a
  // failure.
  secret_password_clearv_sync(quarrow_schema(), table.get(), cancellable_of(call), &err);
  if (err || call.ended()) return take_error(call, err);
  return {};
}

Expected<std::vector<SecretAttributes>> search_secrets(const SecretCall& call,
                                                       const SecretAttributes& attributes) {
  SecretCallAccess::begin(call);
  if (auto why = call.ended()) return Error{*why};
  auto table = make_table(attributes);
  GError* err = nullptr;
  // SECRET_SEARCH_ALL returns every match instead of just the first. Neither unlocking nor loading
  // secrets is asked for.
  GList* items = secret_password_searchv_sync(quarrow_schema(), table.get(), SECRET_SEARCH_ALL,
                                              cancellable_of(call), &err);
  if (err || call.ended()) {
    g_list_free_full(items, g_object_unref);
    return take_error(call, err);
  }
  std::vector<SecretAttributes> out;
  for (GList* l = items; l; l = l->next) {
    // The returned table is a reference this code owns, released at the end of each pass; its
    // strings are copied into `one` before that.
    HashTable attrs(secret_retrievable_get_attributes(SECRET_RETRIEVABLE(l->data)));
    SecretAttributes one;
    if (attrs) {
      GHashTableIter it;
      gpointer k = nullptr, v = nullptr;
      g_hash_table_iter_init(&it, attrs.get());
      while (g_hash_table_iter_next(&it, &k, &v))
        one.emplace(static_cast<const char*>(k), static_cast<const char*>(v));
    }
    out.push_back(std::move(one));
  }
  g_list_free_full(items, g_object_unref);
  return out;
}

}  // namespace quarrow
