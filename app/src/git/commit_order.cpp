#include "git/commit_order.hpp"

#include <queue>

namespace quarrow::git {

std::vector<std::uint32_t> topo_date_order(const CommitGraphLinks& links, std::uint32_t start) {
  const auto parents_of = [&](std::uint32_t c) {
    return std::span(links.parents)
        .subspan(links.parents_from[c], links.parents_from[c + 1] - links.parents_from[c]);
  };
  // How often the commits `start` reaches name each one as a parent: it is
  // ready once that many of them are out.
  std::vector<std::uint32_t> waiting(links.dates.size(), 0);
  std::vector<bool> reached(links.dates.size(), false);
  std::vector<std::uint32_t> walk{start};
  reached[start] = true;
  while (!walk.empty()) {
    const std::uint32_t c = walk.back();
    walk.pop_back();
    for (const std::uint32_t p : parents_of(c)) {
      ++waiting[p];
      if (!reached[p]) {
        reached[p] = true;
        walk.push_back(p);
      }
    }
  }
  struct Ready {
    std::int64_t date;
    std::uint64_t since;  // the how-manieth to become ready
    std::uint32_t commit;
  };
  // The top is the newest, and of one date the first that became ready.
  const auto after = [](const Ready& a, const Ready& b) {
    return a.date != b.date ? a.date < b.date : a.since > b.since;
  };
  std::priority_queue<Ready, std::vector<Ready>, decltype(after)> ready(after);
  std::uint64_t became_ready = 0;
  ready.push({links.dates[start], became_ready++, start});
  std::vector<std::uint32_t> order;
  while (!ready.empty()) {
    const std::uint32_t c = ready.top().commit;
    ready.pop();
    order.push_back(c);
    for (const std::uint32_t p : parents_of(c))
      if (--waiting[p] == 0) ready.push({links.dates[p], became_ready++, p});
  }
  return order;
}

}  // namespace quarrow::git
