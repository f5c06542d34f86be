/*
 * Turns a run into a JSON payload and sends it as one HTTP POST. build_completion_webhook_payload
 * copies the run's fields and a short form of its goals, and post_completion_webhook blocks its
 * thread until the transfer ends or the limit passes. It returns nothing, so a caller cannot tell
 * delivery from failure.
 */
#include "automation/internal/completion_webhook.hpp"

#include <curl/curl.h>

#include <memory>

#include "automation/time_stamps.hpp"

namespace quarrow::automation {

namespace {

// Claims the whole chunk as consumed, since any other count makes libcurl abort the transfer.
// Without a callback libcurl would write the response to stdout.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

CompletionWebhookPayload build_completion_webhook_payload(const AutomationRun& run) {
  CompletionWebhookPayload payload;
  payload.timestamp = now_time_stamp();
  payload.run = {run.id, run.project_name, run.status, run.summary, run.completed_at, {}};
  for (const AutomationGoal& goal : run.goals)
    payload.run.goals.push_back({goal.title, goal.status, goal.round_count});
  return payload;
}

void post_completion_webhook(const std::string& url, const CompletionWebhookPayload& payload,
                             std::chrono::milliseconds limit) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "Content-Type: application/json"), &curl_slist_free_all);
  const std::string body = records::to_json_compact(payload);
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // libcurl reads 0 as no time limit.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // libcurl keeps this pointer without copying the text, so `body` must outlive curl_easy_perform.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &discard);
  // The outcome is not anyone's business: no status, no retry, no log.
  (void)curl_easy_perform(c);
}

}  // namespace quarrow::automation
