#pragma once
// git's topological date order of a history (`rev-list --topo-order
// --date-order` where nothing rewrites a parent and no commit graph is
// read), found from the commits' parents and committer dates: the newest
// ready commit first, a commit ready once all its children are out, and of
// commits of one date the one that became ready first. The start is the one
// commit nothing in the history points to.

#include <cstdint>
#include <span>
#include <vector>

namespace quarrow::git {

// Commits are numbered. `parents_from[c]` to `parents_from[c + 1]` is the
// part of `parents` holding commit c's parents, in the order it names them.
struct CommitGraphLinks {
  std::vector<std::int64_t> dates;
  std::vector<std::uint32_t> parents_from;  // one more than there are commits
  std::vector<std::uint32_t> parents;
};

// The commits `start` reaches, in that order.
std::vector<std::uint32_t> topo_date_order(const CommitGraphLinks& links, std::uint32_t start);

}  // namespace quarrow::git
