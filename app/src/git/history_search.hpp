#pragma once
// Pages of a local repository's history read without reading more than the
// page needs: git counts and skips the commits of a listing, and a search
// reads the log in slices at once or as git writes it, matching record by
// record, never holding the whole log. The matches of the last few searches are kept, so the next
// page of a search reads only its own commits.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/git_records.hpp"
#include "process/workspace_target.hpp"

namespace quarrow::git {

struct HistoryPage {
  std::uint64_t total = 0;  // matches over the whole history
  std::vector<GitHistoryCommit> commits;
  std::optional<std::string> head;  // HEAD's id, when git could tell it
  // A search read the commits as stored, not the whole formatted log.
  bool read_objects = false;
  // ... every commit of the object store, the order found from them, not from git's walk.
  bool order_from_store = false;
};

// Matches records as git_commit_matches_query does, the query lower-cased once.
class HistoryMatcher {
 public:
  explicit HistoryMatcher(std::string_view query);
  bool matches(const GitHistoryCommit& commit) const;
  // Whether a record in the history's format, its bytes as git wrote them,
  // may match: false only where `matches` is false for its parse.
  bool may_match_record(std::string_view record) const;
  // The same for a commit as git stores it (`git cat-file`), its refs left
  // out: false only where `matches` is false for its record if nothing
  // decorates it and git writes its text as stored.
  bool may_match_commit_object(std::string_view id, std::string_view object) const;

 private:
  bool every_ = false;
  bool ascii_ = false;
  bool folds_from_beyond_ascii_ = false;
  std::string lowered_;
  std::string longest_word_;  // the longest run of the query without a space
  // For a query beyond ASCII: its longest run of letters that have no case
  // (Chinese, Japanese, Korean, digits, signs), found as they are in git's
  // bytes; else its longest run of ASCII without a space, in either case.
  std::string caseless_run_;
  std::string ascii_run_;
  // Whether bytes that hold the searched text may hold the query, by the runs
  // above: false only where the lower-cased text cannot hold it.
  bool may_hold(std::string_view bytes) const;
};

// `revision`: the verified id of the history's start, nothing for HEAD.
// A log git cannot give is an empty page, as a failed listing is.
HistoryPage list_history(const process::WorkspaceTarget& target, const std::optional<std::string>& revision,
                         std::uint64_t offset, std::uint64_t limit);
HistoryPage search_history(const process::WorkspaceTarget& target, const std::optional<std::string>& revision,
                           std::string_view query, std::uint64_t offset, std::uint64_t limit);

}  // namespace quarrow::git
