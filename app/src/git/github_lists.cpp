/*
 * Turns a workspace's "origin" URL into a list of GitHub items: git on the target gives the URL,
 * which is cut into owner and name, put into an API address, fetched with libcurl and reduced from
 * JSON to plain structs. One template carries both kinds of list through these steps. A failed
 * step ends the chain with an Error, while a single item without a number or a title is just left
 * out. The entry points that take a store first resolve the project and workspace to a target,
 * then follow the same path.
 */
#include "git/github_lists.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

#include "git/git_panel.hpp"
#include "git/git_runner.hpp"
#include "platform/reply_bounds.hpp"
#include "records/record_kit.hpp"

namespace quarrow::git {

namespace {

// Remotes are matched against this host alone, whatever API base the environment sets.
constexpr const char* kGithubHost = "github.com";
// Bounds the whole transfer, connecting and reading the body included.
constexpr auto kRequestLimit = std::chrono::seconds(30);

// The standard reason phrases; HTTP/2 answers carry none of their own.
const char* reason_phrase(long status) {
  // Only statuses outside 200 to 299 are looked up here. The redirects are among them because
  // libcurl follows none unless told to, so a 301 ends the request as an error.
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "<unknown status code>";
  }
}

// With "/", "?", "%" and ":" shut out, a name can go into the API address without escaping.
bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

bool plain_name(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!name_char(c)) return false;
  return true;
}

// A missing key, a null and a value of another type all read as empty text, so a null "body" is no
// error. The item must already be known to be an object.
std::string text_member(const records::Json& item, const char* key) {
  const auto it = item.find(key);
  return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// 0 stands for no usable number: missing, not an integer, or negative. The collectors drop such
// items.
std::uint64_t number_member(const records::Json& item) {
  const auto it = item.find("number");
  if (it == item.end() || !it->is_number_integer()) return 0;
  // Unsigned values are read as such first, since one above the signed 64-bit maximum would not
  // survive the signed read below.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  const auto n = it->get<std::int64_t>();
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

// Reads the branch name one level down, as in {"head": {"ref": "topic"}}; empty when either level
// is missing.
std::string ref_member(const records::Json& item, const char* key) {
  const auto it = item.find(key);
  return it != item.end() && it->is_object() ? text_member(*it, "ref") : std::string();
}

// libcurl's write callback, run once for each piece of the body; `out` is the string given as
// CURLOPT_WRITEDATA.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* out) {
  auto* body = static_cast<std::string*>(out);
  // Taking less than was handed over ends the transfer.
  if (body->size() + size * count > kReplyBodyBytes) return 0;
  // The piece has no terminating zero, so its length must be passed.
  body->append(data, size * count);
  return size * count;
}

// `path` is the part after the repository and begins with "/": for "o/r" and "/pulls" the request
// goes to "/repos/o/r/pulls?state=open&per_page=30" under the API base.
template <class List>
Expected<List> list_on_target(const process::WorkspaceTarget& target, const char* path) {
  const auto url = capture_git_trimmed_on_target(target, {"remote", "get-url", "origin"});
  if (!url) return Error{"No git remote configured."};
  const auto repo = parse_github_remote(*url);
  if (!repo) return Error{"Git remote is not a GitHub repository."};
  auto value = fetch_github_json(
      github_api_base() + "/repos/" + repo->owner + "/" + repo->name + path + "?state=open&per_page=30",
      kRequestLimit);
  if (!value) return std::move(value).take_error();
  List list;
  // The choice is made at compile time because each list type has only its own member.
  if constexpr (std::is_same_v<List, GitHubIssueListResponse>) {
    // An answer that is JSON but not an array gives an empty list, not an error.
    if (value->is_array()) list.issues = collect_github_issues(*value);
    // Counted after filtering: a page of 30 items of which 12 are pull requests gives 18. It is
    // not the repository's full count.
    list.total = list.issues.size();
  } else {
    if (value->is_array()) list.pull_requests = collect_github_pull_requests(*value);
    list.total = list.pull_requests.size();
  }
  return list;
}

}  // namespace

std::optional<GitHubRepository> parse_github_remote(std::string_view url) {
  std::string text = trim_text(url);
  // The slash has to go first, or "r.git/" would not end in ".git" and would keep it.
  if (!text.empty() && text.back() == '/') text.pop_back();
  while (text.size() >= 4 && text.compare(text.size() - 4, 4, ".git") == 0) text.resize(text.size() - 4);
  std::string_view rest;
  for (const std::string& prefix :
       {std::string("git@") + kGithubHost + ":", std::string("https://") + kGithubHost + "/",
        std::string("http://") + kGithubHost + "/"}) {
    // A search from position 0 backwards can match only at the start, so the host is not found
    // further inside another address.
    if (text.rfind(prefix, 0) == 0) {
      // Views `text`, so the names are copied out below before it goes. When no prefix fits, it
      // stays empty and the missing slash ends the parse.
      rest = std::string_view(text).substr(prefix.size());
      break;
    }
  }
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  // Cut at the first slash, anything deeper stays in the name: "o/r/issues" gives the name
  // "r/issues", which plain_name refuses for its slash.
  GitHubRepository repo{std::string(rest.substr(0, slash)), std::string(rest.substr(slash + 1))};
  if (!plain_name(repo.owner) || !plain_name(repo.name)) return std::nullopt;
  return repo;
}

std::string github_api_base() {
  const char* base = std::getenv("QUARROW_GITHUB_API_URL");
  // A variable set to empty text counts as unset.
  return base && *base ? std::string(base) : std::string("https://api.github.com");
}

// One blocking GET. A transfer that fails, a status outside 200 to 299 and a body that is not JSON
// each give an Error with its own text.
Expected<records::Json> fetch_github_json(const std::string& url, std::chrono::milliseconds limit) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return Error{"failed to create the HTTP client"};
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "Accept: application/vnd.github+json"), curl_slist_free_all);
  std::string body;
  // Starts empty so that a failed transfer can tell whether libcurl wrote a message here. Like
  // `body`, it must live until the transfer ends.
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "quarrow");
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  // Keeps libcurl from using signals for its timeouts, which would not suit a process with several
  // threads.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  // The base can come from the environment, so other schemes libcurl may support, such as file,
  // are refused.
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
  if (const CURLcode rc = curl_easy_perform(curl.get()); rc != CURLE_OK) {
    // append_body taking less than it was given is what raises this code, hence the message about
    // size.
    if (rc == CURLE_WRITE_ERROR)
      return Error{"error reading response body: the body is larger than " +
                   std::to_string(kReplyBodyBytes >> 20) + " MiB"};
    return Error{*error ? std::string(error) : std::string(curl_easy_strerror(rc))};
  }
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  // To libcurl a 404 is a completed transfer, so the status is tested here, before the body is
  // parsed.
  if (status < 200 || status > 299)
    return Error{"GitHub API returned " + std::to_string(status) + " " + reason_phrase(status)};
  auto parsed = records::parse_json_text(body);
  if (!parsed) return Error{"error decoding response body: the answer is not JSON"};
  return std::move(*parsed);
}

std::vector<GitHubIssue> collect_github_issues(const records::Json& items) {
  std::vector<GitHubIssue> out;
  for (const auto& item : items) {
    // GitHub's issues listing holds pull requests too, marked by this key; they belong to the
    // other list.
    if (!item.is_object() || item.contains("pull_request")) continue;
    GitHubIssue issue{number_member(item), text_member(item, "title"), text_member(item, "html_url"),
                      text_member(item, "updated_at")};
    if (issue.number != 0 && !issue.title.empty()) out.push_back(std::move(issue));
  }
  return out;
}

// Only the number and the title are required. Other fields that are missing or of the wrong type
// keep their empty or false defaults.
std::vector<GitHubPullRequest> collect_github_pull_requests(const records::Json& items) {
  std::vector<GitHubPullRequest> out;
  for (const auto& item : items) {
    if (!item.is_object()) continue;
    GitHubPullRequest pr;
    pr.number = number_member(item);
    pr.title = text_member(item, "title");
    pr.url = text_member(item, "html_url");
    pr.updated_at = text_member(item, "updated_at");
    pr.created_at = text_member(item, "created_at");
    pr.body = text_member(item, "body");
    pr.head_ref_name = ref_member(item, "head");
    pr.base_ref_name = ref_member(item, "base");
    if (const auto d = item.find("draft"); d != item.end() && d->is_boolean()) pr.is_draft = d->get<bool>();
    // The author is set only when a login is there as text, so an account given as null leaves it
    // empty.
    if (const auto u = item.find("user"); u != item.end() && u->is_object()) {
      if (const auto l = u->find("login"); l != u->end() && l->is_string())
        pr.author = GitHubUser{l->get<std::string>()};
    }
    if (pr.number != 0 && !pr.title.empty()) out.push_back(std::move(pr));
  }
  return out;
}

Expected<GitHubIssueListResponse> github_issues_on_target(const process::WorkspaceTarget& target) {
  return list_on_target<GitHubIssueListResponse>(target, "/issues");
}

Expected<GitHubPullRequestListResponse> github_pull_requests_on_target(
    const process::WorkspaceTarget& target) {
  return list_on_target<GitHubPullRequestListResponse>(target, "/pulls");
}

// Fails with the resolver's own error before any git run or request is made.
Expected<GitHubIssueListResponse> get_github_issues(core::AppStore& store, const std::string& project_root,
                                                    const std::optional<std::string>& workspace_id) {
  auto target = resolve_git_target(store, project_root, workspace_id);
  if (!target) return std::move(target).take_error();
  return github_issues_on_target(*target);
}

Expected<GitHubPullRequestListResponse> get_github_pull_requests(
    core::AppStore& store, const std::string& project_root, const std::optional<std::string>& workspace_id) {
  auto target = resolve_git_target(store, project_root, workspace_id);
  if (!target) return std::move(target).take_error();
  return github_pull_requests_on_target(*target);
}

}  // namespace quarrow::git
