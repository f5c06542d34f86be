/*
 * Declares the data and the calls for listing a repository's issues and pull requests, and how the
 * results are written as records. The calls build on one another: the store-based ones resolve a
 * target, the target-based ones parse the remote, fetch and collect. The Record specializations at
 * the end tie each struct's members to camelCase field names, so a new member needs an entry there
 * to be part of the record.
 */
#pragma once
// The open issues and pull requests of the GitHub repository behind the
// workspace's "origin": one unauthenticated GET of the first page each.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_store.hpp"
#include "platform/expected.hpp"
#include "process/workspace_target.hpp"
#include "records/record_kit.hpp"

namespace quarrow::git {

struct GitHubUser {
  std::string login;
};

// As collected, `number` is not 0 and `title` is not empty; the other texts may be empty.
struct GitHubIssue {
  std::uint64_t number = 0;
  std::string title;
  std::string url;
  // The API's text as received, not parsed as a time.
  std::string updated_at;
};

struct GitHubPullRequest {
  std::uint64_t number = 0;
  std::string title;
  std::string url;
  std::string updated_at;
  std::string created_at;
  // Empty both for an empty description and for a missing one.
  std::string body;
  std::string head_ref_name;
  std::string base_ref_name;
  bool is_draft = false;
  // Absent when the answer names no login.
  std::optional<GitHubUser> author;
};

struct GitHubIssueListResponse {
  // The size of the list below, at most one page, and not the repository's own total.
  std::uint64_t total = 0;
  std::vector<GitHubIssue> issues;
};

struct GitHubPullRequestListResponse {
  std::uint64_t total = 0;
  std::vector<GitHubPullRequest> pull_requests;
};

// Both names are kept in the case the remote writes them; comparison is case-sensitive.
struct GitHubRepository {
  std::string owner;
  std::string name;
  bool operator==(const GitHubRepository&) const = default;
};

// "git@github.com:o/r", "https://github.com/o/r" or "http://github.com/o/r";
// one trailing "/" and ".git" endings dropped, owner and name of
// [A-Za-z0-9._-] only.
std::optional<GitHubRepository> parse_github_remote(std::string_view url);

// The API base: QUARROW_GITHUB_API_URL when set, else https://api.github.com.
std::string github_api_base();

// `limit` covers the whole request. The caller still has to check the shape of the JSON, since any
// valid JSON is returned.
Expected<records::Json> fetch_github_json(const std::string& url, std::chrono::milliseconds limit);

// Both collectors keep the order of `items` and skip entries that are not objects.
std::vector<GitHubIssue> collect_github_issues(const records::Json& items);
std::vector<GitHubPullRequest> collect_github_pull_requests(const records::Json& items);

// For callers that already hold a target; the pair below resolves one first.
Expected<GitHubIssueListResponse> github_issues_on_target(const process::WorkspaceTarget& target);
Expected<GitHubPullRequestListResponse> github_pull_requests_on_target(
    const process::WorkspaceTarget& target);

Expected<GitHubIssueListResponse> get_github_issues(core::AppStore& store, const std::string& project_root,
                                                    const std::optional<std::string>& workspace_id);
Expected<GitHubPullRequestListResponse> get_github_pull_requests(
    core::AppStore& store, const std::string& project_root, const std::optional<std::string>& workspace_id);

}  // namespace quarrow::git

namespace quarrow::records {

template <>
struct Record<git::GitHubUser> {
  using T = git::GitHubUser;
  static constexpr std::string_view name = "GitHubUser";
  static constexpr auto fields() { return FieldList{field("login", &T::login)}; }
};

template <>
struct Record<git::GitHubIssue> {
  using T = git::GitHubIssue;
  static constexpr std::string_view name = "GitHubIssue";
  static constexpr auto fields() {
    // The names here are the record's own: "updatedAt" is filled from the API's "updated_at".
    return FieldList{field_as<UsizeCodec>("number", &T::number), field("title", &T::title),
                     field("url", &T::url), field("updatedAt", &T::updated_at)};
  }
};

template <>
struct Record<git::GitHubPullRequest> {
  using T = git::GitHubPullRequest;
  static constexpr std::string_view name = "GitHubPullRequest";
  static constexpr auto fields() {
    return FieldList{field_as<UsizeCodec>("number", &T::number),
                     field("title", &T::title),
                     field("url", &T::url),
                     field("updatedAt", &T::updated_at),
                     field("createdAt", &T::created_at),
                     field("body", &T::body),
                     field("headRefName", &T::head_ref_name),
                     field("baseRefName", &T::base_ref_name),
                     field("isDraft", &T::is_draft),
                     field("author", &T::author)};
  }
};

template <>
struct Record<git::GitHubIssueListResponse> {
  using T = git::GitHubIssueListResponse;
  static constexpr std::string_view name = "GitHubIssueListResponse";
  static constexpr auto fields() {
    return FieldList{field_as<UsizeCodec>("total", &T::total), field("issues", &T::issues)};
  }
};

template <>
struct Record<git::GitHubPullRequestListResponse> {
  using T = git::GitHubPullRequestListResponse;
  static constexpr std::string_view name = "GitHubPullRequestListResponse";
  static constexpr auto fields() {
    // The member is `pull_requests`, the written name "pullRequests".
    return FieldList{field_as<UsizeCodec>("total", &T::total), field("pullRequests", &T::pull_requests)};
  }
};

}  // namespace quarrow::records
