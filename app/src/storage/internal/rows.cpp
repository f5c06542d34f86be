#include "storage/internal/rows.hpp"

#include "platform/startup_notices.hpp"

namespace quarrow::storage {

void note_repaired_record(const RepairedRecord& record) {
  add_startup_notice(record.kind + "「" + record.name +
                     "」中有无法读取的存储内容，已用 U+FFFD 或空值代替后载入，其余内容完好。");
}

namespace rows {

std::string join_names(const std::vector<std::string_view>& names, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += separator;
    out += names[i];
  }
  return out;
}

std::string placeholders(std::size_t count) {
  std::string out;
  for (std::size_t i = 1; i <= count; ++i) {
    if (i > 1) out += ", ";
    out += "?" + std::to_string(i);
  }
  return out;
}

}  // namespace rows

}  // namespace quarrow::storage
