#pragma once
// The kinds of HTTP model service a provider speaks: the words a provider
// record and a chat selection carry as "serviceType".

#include <array>
#include <string_view>

namespace quarrow::records {

struct ModelServiceTypes {
  static constexpr std::string_view name = "ServiceType";
  static constexpr std::array<std::string_view, 3> words{"openaiCompatible", "claude", "gemini"};
};

}  // namespace quarrow::records
