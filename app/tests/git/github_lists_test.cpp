// The GitHub lists against a loopback fake of the API (python3's
// http.server, started and stopped by the test), which records the headers
// of each request.

#include <gtest/gtest.h>

#include <chrono>

#include "git/git_fixture.hpp"
#include "git/github_lists.hpp"
#include "process/child_process.hpp"
#include "support/python.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/time_bound.hpp"

namespace quarrow::git {
namespace {

using quarrow_test::Repo;
using records::Json;

// The fake picks its answer by the owner in the path: "/repos/slow/r/issues" splits at "/" into
// "", "repos", "slow" and so on, and index 2 is the owner. An owner with no case of its own gets
// PULLS when the path before "?" ends in "/pulls", otherwise ISSUES. Each request is logged before
// it is answered, so slow and endless ones leave a line too. Port 0 lets the system choose a free
// port, and the flushed print is how SetUp learns it.
constexpr const char* kFake = R"PY(
import http.server, json, sys, time
log = sys.argv[1]
ISSUES = [
    {"number": 1, "title": "First", "html_url": "https://github.com/ok/r/issues/1", "updated_at": "2026-01-01T00:00:00Z"},
    {"number": 2, "title": "A pull", "pull_request": None},
    {"number": 3, "title": "Another pull", "pull_request": {"url": "x"}},
    {"number": 0, "title": "zero"}, {"number": -4, "title": "negative"}, {"number": 5.5, "title": "fraction"},
    {"number": "6", "title": "string"}, {"number": 7, "title": ""}, {"number": 8},
    {"number": 9, "title": "Last", "html_url": None, "updated_at": 5},
]
PULLS = [
    {"number": 10, "title": "Draft one", "html_url": "https://github.com/ok/r/pull/10", "updated_at": "u",
     "created_at": "c", "body": None, "head": {"ref": "topic"}, "base": {"ref": "main"}, "draft": True,
     "user": {"login": "ada"}},
    {"number": 11, "title": "No user", "body": "text", "user": None, "head": "x"},
    {"number": 0, "title": "skipped"},
]
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(log, "a") as f:
            f.write(json.dumps({"path": self.path, "headers": {k.lower(): v for k, v in self.headers.items()}}) + "\n")
        owner = self.path.split("/")[2]
        if owner == "slow":
            time.sleep(30)
        if owner == "endless":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.end_headers()
            try:
                self.wfile.write(b"[")
                while True:
                    self.wfile.write(b" " * 65536)
            except (BrokenPipeError, ConnectionResetError):
                return
        status, body = {"forbidden": (403, {}), "odd": (599, {}), "object": (200, {"message": "hi"}),
                        "broken": (200, "not json")}.get(owner, (200, PULLS if self.path.split("?")[0].endswith("/pulls") else ISSUES))
        data = body.encode() if isinstance(body, str) else json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

// gtest builds a new fixture for each test, so each has its own server, repository and request
// log. A test that calls with_origin calls SetUpRepo first.
class GitHubLists : public ::testing::Test {
 protected:
  void SetUp() override {
    process::LaunchSpec spec;
    spec.program = quarrow_test::python3();
    spec.args = {"-c", kFake, scratch_.file("requests.jsonl")};
    auto started = process::spawn_child(spec);
    // A failure here leaves SetUp early with env_ and server_.process unset. TearDown still runs
    // then, which is why it checks the process before using it.
    ASSERT_TRUE(started.ok()) << started.error();
    server_ = std::move(*started);
    std::string line;
    // Reading byte by byte blocks until the fake prints its port, and it prints only once its
    // socket is listening, so the first request needs no retry. End of file or a read error also
    // ends the loop.
    char c;
    while (::read(server_.stdout_fd.get(), &c, 1) == 1 && c != '\n') line += c;
    base_ = "http://127.0.0.1:" + line;
    // Set only now because the port is part of the value. The list calls find the fake through
    // this variable, while fetch_github_json is handed a full URL built from base_.
    env_ = std::make_unique<quarrow_test::ScopedEnv>("QUARROW_GITHUB_API_URL", base_);
  }
  void TearDown() override {
    env_.reset();
    if (server_.process) {
      // The fake serves forever, so a wait without the kill would not return.
      server_.process->kill_tree();
      (void)server_.process->wait();
    }
  }
  // Replaces origin, so one test can go through many remotes in the same repository. Git reports
  // an error when asked to remove a remote that does not exist, so origin must already be there.
  process::WorkspaceTarget with_origin(const std::string& url) {
    repo_.git({"remote", "remove", "origin"});
    repo_.git({"remote", "add", "origin", url});
    return process::LocalTarget{repo_.path()};
  }
  std::vector<Json> requests() const {
    std::vector<Json> out;
    std::string text = quarrow_test::read_file(scratch_.file("requests.jsonl"));
    std::size_t at = 0;
    // Takes only lines ended by a newline; text after the last one is ignored.
    for (std::size_t lf; (lf = text.find('\n', at)) != std::string::npos; at = lf + 1)
      out.push_back(Json::parse(text.substr(at, lf - at)));
    return out;
  }

  quarrow_test::TempDir scratch_{"quarrow-github"};
  Repo repo_;
  process::SpawnedChild server_;
  std::string base_;
  std::unique_ptr<quarrow_test::ScopedEnv> env_;

  // Adds a placeholder origin for the first with_origin to remove; its URL is never fetched.
  void SetUpRepo() { repo_.git({"remote", "add", "origin", "x"}); }
};

TEST_F(GitHubLists, IssuesAndPullRequests) {
  SetUpRepo();
  auto issues = github_issues_on_target(with_origin("git@github.com:ok/r.git"));
  ASSERT_TRUE(issues.ok()) << issues.error();
  // Two of the ten issues remain. Number 2 is dropped although its "pull_request" is null, so
  // having the key is enough. Number 9 stays, its null URL and numeric date turned into empty
  // strings.
  EXPECT_EQ(records::to_json_compact(*issues),
            R"({"total":2,"issues":[{"number":1,"title":"First","url":"https://github.com/ok/r/issues/1",)"
            R"("updatedAt":"2026-01-01T00:00:00Z"},{"number":9,"title":"Last","url":"","updatedAt":""}]})");
  auto pulls = github_pull_requests_on_target(with_origin("https://github.com/ok/r\n"));
  ASSERT_TRUE(pulls.ok()) << pulls.error();
  // Number 11 shows the defaults: a head that is a string gives an empty headRefName, a missing
  // draft gives false and a null user gives a null author.
  EXPECT_EQ(
      records::to_json_compact(*pulls),
      R"({"total":2,"pullRequests":[{"number":10,"title":"Draft one","url":"https://github.com/ok/r/pull/10",)"
      R"("updatedAt":"u","createdAt":"c","body":"","headRefName":"topic","baseRefName":"main","isDraft":true,)"
      R"("author":{"login":"ada"}},{"number":11,"title":"No user","url":"","updatedAt":"","createdAt":"",)"
      R"("body":"text","headRefName":"","baseRefName":"","isDraft":false,"author":null}]})");
  // The log can be read at once, since the fake closes it before it sends an answer.
  const auto seen = requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]["path"], "/repos/ok/r/issues?state=open&per_page=30");
  EXPECT_EQ(seen[1]["path"], "/repos/ok/r/pulls?state=open&per_page=30");
  EXPECT_EQ(seen[0]["headers"]["user-agent"], "quarrow");
  EXPECT_EQ(seen[0]["headers"]["accept"], "application/vnd.github+json");
  EXPECT_FALSE(seen[0]["headers"].contains("authorization"));
}

TEST_F(GitHubLists, AnswersThatAreNoList) {
  SetUpRepo();
  struct Case {
    const char* remote;
    // Null when the call should succeed with an empty list.
    const char* error;
  };
  // The endless owner sends no length and never stops, so only the size limit can end that read.
  // The 599 case covers a status without a standard reason phrase.
  const Case cases[] = {
      {"https://github.com/forbidden/r.git", "GitHub API returned 403 Forbidden"},
      {"https://github.com/odd/r", "GitHub API returned 599 <unknown status code>"},
      {"https://github.com/endless/r", "error reading response body: the body is larger than 32 MiB"},
      {"https://github.com/object/r", nullptr},
      {"ssh://git@github.com/ok/r.git", "Git remote is not a GitHub repository."},
      {"https://GITHUB.com/ok/r", "Git remote is not a GitHub repository."},
      {"https://gitlab.com/ok/r", "Git remote is not a GitHub repository."},
      {"https://github.com/ok", "Git remote is not a GitHub repository."},
      {"https://github.com/ok/../x", "Git remote is not a GitHub repository."},
  };
  for (const auto& c : cases) {
    auto issues = github_issues_on_target(with_origin(c.remote));
    // Valid JSON that is an object instead of a list counts as no issues, not as an error.
    if (!c.error) {
      ASSERT_TRUE(issues.ok()) << issues.error();
      EXPECT_EQ(issues->total, 0u);
      continue;
    }
    ASSERT_FALSE(issues.ok()) << c.remote;
    EXPECT_EQ(issues.error(), c.error) << c.remote;
  }
  // The repository still has a remote, but none called origin, and that counts as having none.
  repo_.git({"remote", "rename", "origin", "upstream"});
  EXPECT_EQ(github_issues_on_target(process::LocalTarget{repo_.path()}).error(), "No git remote configured.");

  const auto t0 = std::chrono::steady_clock::now();
  // The timeout must end the call: 500 ms against an answer that takes 30 s.
  auto slow = fetch_github_json(base_ + "/repos/slow/r/issues", std::chrono::milliseconds(500));
  EXPECT_FALSE(slow.ok());
  // The slow owner answers after 30 s.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, quarrow_test::half_of(std::chrono::seconds(30)));
  // Status 200 is not enough, as a body that does not parse as JSON is an error.
  EXPECT_FALSE(fetch_github_json(base_ + "/repos/broken/r/issues", std::chrono::seconds(5)).ok());
}

TEST(GitHubRemote, Forms) {
  struct Case {
    const char* url;
    // Empty when the URL must be refused.
    std::optional<GitHubRepository> repo;
  };
  // Blanks around the URL, one trailing "/" and a repeated ".git" are dropped, while a dot inside
  // the name stays, as in "r_2.x". A third path segment or a blank inside the name refuses the
  // whole URL.
  const Case cases[] = {
      {"git@github.com:owner/repo.git", GitHubRepository{"owner", "repo"}},
      {" https://github.com/owner/repo.git\n", GitHubRepository{"owner", "repo"}},
      {"http://github.com/owner/repo.git.git", GitHubRepository{"owner", "repo"}},
      {"https://github.com/owner/repo/", GitHubRepository{"owner", "repo"}},
      {"https://github.com/o-1/r_2.x", GitHubRepository{"o-1", "r_2.x"}},
      {"https://github.com/owner/repo/tree", std::nullopt},
      {"https://github.com/owner/re po", std::nullopt},
      {"ssh://git@github.com/owner/repo", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_github_remote(c.url), c.repo) << c.url;
}

}  // namespace
}  // namespace quarrow::git
