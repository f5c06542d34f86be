/*
 * Builds the input array of a turn from skills, images and prompt, in that order, and makes sure
 * it holds at least one item.
 */
#include "runtimes/internal/codex_turn_input.hpp"

#include "records/record_helpers.hpp"

namespace quarrow::runtimes {

using records::Json;

std::vector<Json> build_codex_skill_input_items(const std::vector<catalog::CliSkillItem>& skills) {
  std::vector<Json> items;
  items.reserve(skills.size());
  for (const auto& skill : skills)
    items.push_back(Json{{"type", "skill"}, {"name", skill.name}, {"path", skill.path}});
  return items;
}

Json codex_turn_input_items(const std::vector<catalog::CliSkillItem>& skills,
                            const std::vector<std::string>& image_paths, const std::string& prompt) {
  Json items = Json::array();
  for (auto& item : build_codex_skill_input_items(skills)) items.push_back(std::move(item));
  for (const auto& source : image_paths) {
    const std::string trimmed = records::trim_unicode_whitespace(source);
    if (trimmed.empty()) continue;
    // Case-sensitive on purpose: only these exact schemes are addresses. A
    // file's name is its own, blanks included.
    const bool address = trimmed.rfind("data:", 0) == 0 || trimmed.rfind("http://", 0) == 0 ||
                         trimmed.rfind("https://", 0) == 0;
    // The trimmed form decides what the source is, but only an address is sent trimmed: "
    // data:abc" becomes "data:abc", while " a.png" keeps its leading blank.
    std::string path = address ? trimmed : source;
    items.push_back(address ? Json{{"type", "image"}, {"url", std::move(path)}}
                            : Json{{"type", "localImage"}, {"path", std::move(path)}});
  }
  // With no skills, no usable image and a prompt of two blanks, one text item holding those blanks
  // is still sent.
  if (!records::trim_unicode_whitespace_view(prompt).empty() || items.empty())
    items.push_back(Json{{"type", "text"}, {"text", prompt}});
  return items;
}

}  // namespace quarrow::runtimes
