/*
 * Judges a round by text alone. The expected outcome is cut at separators and line breaks, each
 * piece is stripped to its core phrase, and every remaining item is looked for in the output
 * through a few derived keywords. Item and output are compared in the same compacted form, so
 * spacing and ASCII case play no part. The resulting confirmed and missing lists, together with
 * the exit code, settle the decision, the reason and the next steps. A separate formatter turns a
 * stored result into a few display lines.
 */
#include "automation/acceptance_fallback.hpp"

#include <algorithm>
#include <set>

#include "automation/internal/vocabularies.hpp"
#include "automation/text_rules.hpp"
#include "platform/ascii_text.hpp"
#include "process/captured_run.hpp"
#include "records/record_helpers.hpp"
#include "workspace/code_intel_text.hpp"

namespace quarrow::automation {

namespace {

using records::trim_unicode_whitespace;
using workspace::scalar_at;
using workspace::scalar_count;

// Replaced one after another in this order, so a longer separator must stand before its own
// prefix: with “然后” first, “然后就是” would leave “就是” at the head of the next item.
constexpr std::string_view kSeparators[] = {"然后就是", "然后", "以及", "并且", "同时",
                                            "；",       ";",    "。",   "，"};
// Digits count wherever they lead, not just in a numbering: “3个页面” is cleaned to “个页面”.
constexpr char32_t kListMarkers[] = {U'0', U'1', U'2',      U'3',      U'4',      U'5',     U'6',
                                     U'7', U'8', U'9',      U'(',      U')',      U'*',     U'-',
                                     U'.', U':', U'\u00B7', U'\u2022', U'\u3001', U'\uFF1A'};
// The first match wins, so a word must come before any shorter word it starts with: “并且” before
// “并”, “该项目的” before “该项目”. Otherwise the tail, such as “且” or “的”, would stay on the item.
constexpr std::string_view kLeadInWords[] = {
    "请",   "需要",     "帮我",       "输出",   "给出",   "得到",    "拿到", "获取", "整理",
    "总结", "说明",     "描述",       "确认",   "列出",   "展示",    "分析", "最终", "然后就是",
    "然后", "以及",     "并且",       "并",     "同时",   "如果是",  "如果", "那就", "都要",
    "都",   "该项目的", "这个项目的", "项目的", "该项目", "这个项目"};
constexpr char32_t kLeadInSkips[] = {U' ', U',', U':', U'\uFF1A', U'\uFF0C'};
constexpr std::string_view kClosingWords[] = {"是什么", "是什么？", "是什么?", "即可", "就行", "就可以了"};
constexpr std::string_view kFillerWords[] = {"都要给出", "给出", "都要", "结果",
                                             "信息",     "内容", "说明", "分析"};
// Searched for in the compacted item, so entries must be in that form: “api” also finds “API”,
// while an upper-case entry would match nothing.
constexpr std::string_view kTopicWords[] = {
    "层级结构", "项目结构", "目录结构", "结构",   "前后端分离", "前后端", "前端",   "后端",
    "功能",     "主要功能", "完整功能", "技术栈", "接口",       "api",    "数据流", "启动方式",
    "依赖",     "模块",     "页面",     "组件",   "服务",       "配置",   "仓库",   "目录"};

template <std::size_t N>
bool one_of(char32_t c, const char32_t (&set)[N]) {
  return std::find(std::begin(set), std::end(set), c) != std::end(set);
}

bool is_match_punctuation(char32_t c) {
  // Among ASCII punctuation, $ % - < > fall outside these ranges and stay: “app_store” compacts to
  // “appstore”, but “re-run” keeps its hyphen.
  if (c < 0x80) {
    return (c >= 0x21 && c <= 0x23) || (c >= 0x26 && c <= 0x2C) || c == 0x2E || c == 0x2F || c == 0x3A ||
           c == 0x3B || c == 0x3D || c == 0x3F || c == 0x40 || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
  }
  return c == 0xB7 || c == 0x2014 || c == 0x2026 || c == 0x3001 || c == 0x3002 ||
         (c >= 0x300A && c <= 0x3011) || c == 0xFF01 || c == 0xFF08 || c == 0xFF09 || c == 0xFF0C ||
         c == 0xFF1A || c == 0xFF1B || c == 0xFF1F;
}

// `text` without the leading characters that `drop` takes.
template <class Drop>
std::string_view drop_leading(std::string_view text, Drop drop) {
  // Steps by whole characters, as several markers take two or three bytes in UTF-8. The result is
  // a view into `text`.
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = scalar_at(text, i);
    if (!drop(c.value)) break;
    i += c.bytes;
  }
  return text.substr(i);
}

// The byte offsets at which each character of `text` starts.
std::vector<std::size_t> char_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); i += scalar_at(text, i).bytes) starts.push_back(i);
  return starts;
}

// Trims `c` from both ends, as often as it stands there.
std::string_view strip_both(std::string_view text, std::string_view c) {
  while (text.starts_with(c)) text.remove_prefix(c.size());
  while (text.ends_with(c)) text.remove_suffix(c.size());
  // `c` must not be empty: every text starts with an empty one, so the loops above would not end.
  return text;
}

// “请输出项目结构，以及启动方式” is cut at “以及” and “，” into “请输出项目结构”, an empty piece and “启动方式”; cleaning then
// leaves the items “项目结构” and “启动方式”.
std::vector<std::string> request_items(std::string_view expected_outcome) {
  std::string cut(expected_outcome);
  replace_all(cut, "\r\n", "\n");
  replace_all(cut, "\r", "\n");
  for (std::string_view separator : kSeparators) replace_all(cut, separator, "\n");
  std::vector<std::string> items;
  // The splitter only views `cut`, which must stay alive and unchanged until the loop ends.
  RequestItemSplitter splitter(cut);
  while (auto item = splitter.next_request_item()) items.push_back(std::move(*item));
  // The whole text gets a second chance without the filler test, so an outcome of just “结果” is
  // still judged as one item. One character or nothing yields no items, and then the verdict
  // cannot be a pass.
  if (items.empty()) {
    std::string whole = clean_request_phrase(expected_outcome);
    if (scalar_count(whole) >= 2) items.push_back(std::move(whole));
  }
  return dedupe_text_items(std::move(items));
}

// “登录页面截图” gives itself, the topic “页面” and its last two, three and four characters: “截图”, “面截图”
// and “页面截图”. An item that is all punctuation and white space has no keywords and so counts as
// missing.
std::vector<std::string> item_keywords(const std::string& item) {
  const std::string form = compact_match_text(item);
  if (form.empty()) return {};
  std::vector<std::string> keywords{form};
  for (std::string_view topic : kTopicWords)
    if (form.find(topic) != std::string::npos) keywords.emplace_back(topic);
  std::string run;
  // Words are read from the item, not its compacted form, where they would have run together. The
  // added space closes a word that ends the item; bytes of non-ASCII characters close one too.
  for (char c : ascii_lower(item) + " ") {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      run += c;
      continue;
    }
    if (run.size() >= 4) keywords.push_back(run);
    run.clear();
  }
  const auto starts = char_starts(form);
  // Up to four characters, an item must be found whole or by a topic or ASCII word, as short tails
  // would say too little about it.
  if (starts.size() > 4) {
    for (std::size_t n : {2, 3, 4}) keywords.push_back(form.substr(starts[starts.size() - n]));
  }
  return dedupe_text_items(std::move(keywords));
}

// The weak rule: one keyword of two characters or more anywhere in the output.
bool has_evidence(const std::string& item, const std::string& output_form) {
  for (const std::string& keyword : item_keywords(item))
    if (scalar_count(keyword) >= 2 && output_form.find(keyword) != std::string::npos) return true;
  return false;
}

}  // namespace

std::string compact_match_text(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = scalar_at(text, i);
    if (!workspace::is_unicode_white_space(c.value) && !is_match_punctuation(c.value)) {
      out += ascii_lower(text.substr(i, c.bytes));
    }
    i += c.bytes;
  }
  return out;
}

// “1. 请整理项目的目录结构是什么” loses “1.”, then “请”, “整理” and “项目的” in separate passes, and last “是什么”,
// leaving “目录结构”.
std::string clean_request_phrase(std::string_view text) {
  std::string phrase = trim_unicode_whitespace(text);
  for (;;) {
    phrase =
        trim_unicode_whitespace(drop_leading(phrase, [](char32_t c) { return one_of(c, kListMarkers); }));
    bool cut = false;
    for (std::string_view word : kLeadInWords) {
      // A phrase that is nothing but the word keeps it, so “总结” alone stays “总结”.
      if (!phrase.starts_with(word) || scalar_count(phrase) <= scalar_count(word)) continue;
      // A view into `phrase`, no longer valid once the next statement has assigned to it.
      std::string_view rest = std::string_view(phrase).substr(word.size());
      phrase =
          trim_unicode_whitespace(drop_leading(rest, [](char32_t c) { return one_of(c, kLeadInSkips); }));
      cut = true;
      break;
    }
    if (!cut) break;
  }
  for (std::string_view word : kClosingWords) {
    if (!phrase.ends_with(word) || scalar_count(phrase) <= scalar_count(word)) continue;
    phrase = trim_unicode_whitespace(std::string_view(phrase).substr(0, phrase.size() - word.size()));
    break;
  }
  return phrase;
}

// Compares the whole text, so it expects a cleaned phrase: “输出结果” is filler only after “输出” has
// been cut.
bool is_not_filler_word(std::string_view text) {
  return std::find(std::begin(kFillerWords), std::end(kFillerWords), text) == std::end(kFillerWords);
}

std::vector<std::string> dedupe_text_items(std::vector<std::string> items) {
  std::vector<std::string> kept;
  std::set<std::string> seen;
  for (std::string& item : items) {
    std::replace(item.begin(), item.end(), '\n', ' ');
    std::string text = trim_unicode_whitespace(item);
    text = trim_unicode_whitespace(strip_both(strip_both(text, "·"), "-"));
    // The set holds the lower-cased key, while the kept text retains the casing of its first
    // occurrence.
    if (text.empty() || !seen.insert(ascii_lower(text)).second) continue;
    kept.push_back(std::move(text));
  }
  return kept;
}

std::optional<std::string> RequestItemSplitter::next_request_item() {
  while (!done_) {
    const std::size_t end = rest_.find('\n');
    const std::string_view piece = rest_.substr(0, end);
    if (end == std::string_view::npos) {
      // Set before the last piece is examined: that piece can still be returned, and the following
      // call ends with nullopt.
      done_ = true;
    } else {
      rest_.remove_prefix(end + 1);
    }
    std::string item = clean_request_phrase(piece);
    if (scalar_count(item) >= 2 && is_not_filler_word(item)) return item;
  }
  return std::nullopt;
}

std::string quote_item_list(const std::vector<std::string>& items) {
  const auto quoted = [](const std::string& item) { return "“" + item + "”"; };
  if (items.empty()) return "";
  if (items.size() == 1) return quoted(items[0]);
  if (items.size() == 2) return quoted(items[0]) + "和" + quoted(items[1]);
  std::string out = quoted(items[0]) + "、" + quoted(items[1]) + "、" + quoted(items[2]);
  // The number counts the whole list, not the rest: five items show three and “等 5 项”.
  if (items.size() > 3) out += " 等 " + std::to_string(items.size()) + " 项";
  return out;
}

std::string build_evidence_summary(const std::vector<std::string>& confirmed,
                                   const std::vector<std::string>& missing, std::string_view output) {
  std::vector<std::string> parts;
  if (!confirmed.empty()) parts.push_back("已确认：" + join_texts(confirmed, "；"));
  if (!missing.empty()) parts.push_back("证据不足：" + join_texts(missing, "；"));
  // Added even when both lists are empty, so the summary always has at least this part.
  parts.push_back("输出摘要：" + process::summarize_output_text(output));
  return join_texts(parts, "。");
}

AutomationValidationResponse analyze_acceptance_fallback(std::string_view expected_outcome,
                                                         std::string_view output,
                                                         std::optional<std::int32_t> exit_code) {
  // An absent exit code compares unequal to 0, so it counts as a failed run.
  const bool succeeded = exit_code == 0;
  const std::string output_form = compact_match_text(output);
  std::vector<std::string> confirmed, missing;
  for (const std::string& item : request_items(expected_outcome))
    (has_evidence(item, output_form) ? confirmed : missing).push_back(item);
  confirmed = dedupe_text_items(std::move(confirmed));
  missing = dedupe_text_items(std::move(missing));
  std::vector<std::string> steps;
  for (const std::string& item : missing) steps.push_back("直接验证并补齐：" + item);
  steps = dedupe_text_items(std::move(steps));
  const std::string summary = process::summarize_output_text(output);

  AutomationValidationResponse verdict;
  verdict.evidence_summary = build_evidence_summary(confirmed, missing, output);
  // Without items both lists are empty; requiring a confirmed one keeps an outcome that could not
  // be split from passing.
  if (succeeded && !confirmed.empty() && missing.empty()) {
    verdict.decision = "pass";
    verdict.reason =
        "已确认 " + quote_item_list(confirmed) + " 已满足，最新输出给出了与这些交付结果对应的直接证据。";
    verdict.made_progress = true;
    verdict.expected_outcome_met = true;
    return verdict;
  }
  verdict.decision = "fail_with_feedback";
  verdict.missing_checks = missing;
  const std::string lower = ascii_lower(output);
  // A failed run whose output mentions either word, in any case, gets the item-by-item feedback
  // instead of the plain advice to repair the run first.
  if (succeeded || lower.find("blocked") != std::string::npos || lower.find("missing") != std::string::npos) {
    if (!confirmed.empty() && !missing.empty()) {
      verdict.reason = "虽然已确认 " + quote_item_list(confirmed) + " 已满足，但 " +
                       quote_item_list(missing) + " 仍缺少直接证据，因此暂时不能判定任务已经完整完成。";
    } else if (!missing.empty()) {
      verdict.reason =
          quote_item_list(missing) + " 仍缺少直接证据，当前输出还不足以证明这些预期结果已经交付。";
    } else {
      // Reached when there were no items at all, or when all were confirmed but the run failed. No
      // steps exist then, so the feedback below is the general one.
      verdict.reason = "当前输出暂时无法形成足够直接的验收证据；输出摘要：" + summary + "。";
    }
    verdict.feedback = steps.empty() ? "请基于最新结果继续执行，逐项核对期望结果，并补齐剩余缺口。"
                                     : join_texts(steps, "\n");
    verdict.verification_steps = steps;
    verdict.made_progress = succeeded || !confirmed.empty();
    return verdict;
  }
  // A plain failure: the steps built from the missing items are not used, though `missing_checks`
  // still lists them.
  verdict.reason = missing.empty()
                       ? "本轮执行本身已经失败，因此当前不能判定任务完成；输出摘要：" + summary + "。"
                       : "本轮执行本身已经失败，且 " + quote_item_list(missing) +
                             " 仍未获得足够证据，因此本轮验收不通过。";
  verdict.feedback = "请先修复本轮执行错误，再重新验收期望结果。";
  verdict.verification_steps = {"先修复本轮执行错误，再重新执行验收。"};
  return verdict;
}

std::string format_validation_message(const AutomationValidationResult& result) {
  const std::string decision = result.decision.value_or("");
  // A result without a decision, or with an unknown one, reads “验收待确认”.
  std::vector<std::string> lines{decision == "pass"                 ? "验收通过"
                                 : decision == "fail_with_feedback" ? "验收未通过"
                                 : decision == "blocked"            ? "验收阻塞"
                                                                    : "验收待确认"};
  // The line is added empty and filled in place; if it stays empty, the erase below removes it.
  records::append_trimmed(lines.emplace_back(), "原因：", result.reason);
  if (!result.missing_checks.empty()) lines.push_back("未满足项：" + join_texts(result.missing_checks, "；"));
  // Steps take precedence over feedback, which in the item-by-item verdicts above is the same
  // steps joined by line feeds.
  if (!result.verification_steps.empty()) {
    lines.push_back("下一步：" + join_texts(result.verification_steps, "；"));
  } else {
    records::append_trimmed(lines.emplace_back(), "待修复：", result.feedback);
  }
  std::erase_if(lines, [](const std::string& line) { return line.empty(); });
  return join_texts(lines, "\n");
}

}  // namespace quarrow::automation
