#pragma once
// Case tables for record readers: each case reads a text as JSON text or as a
// parsed value and compares the compact write-back or the reader's message.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "records/record_kit.hpp"

namespace quarrow::test {

namespace qr = quarrow::records;

enum class Form { Text, Value };

// Reads one record and gives either the compact text written back or the
// reader's message without its position.
template <class T>
std::string read_back(std::string_view text, Form form) {
  quarrow::Expected<T> read = quarrow::Error{""};
  if (form == Form::Text) {
    read = qr::read_json_text<T>(text);
  } else {
    auto parsed = qr::parse_json_text(text);
    if (!parsed.ok()) return "unparsable case: " + parsed.error();
    read = qr::read_json_value<T>(*parsed);
  }
  if (read.ok()) return "= " + qr::to_json_compact(*read);
  std::string message = read.error();
  auto at = message.find(" at line ");
  return at == std::string::npos ? message : message.substr(0, at);
}

struct Case {
  std::string (*read)(std::string_view, Form);
  Form form;
  std::string text;
  std::string expected;  // "= <compact write-back>" or the error
};

inline void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(c.read(c.text, c.form), c.expected) << (c.form == Form::Text ? "text: " : "value: ") << c.text;
  }
}

}  // namespace quarrow::test
