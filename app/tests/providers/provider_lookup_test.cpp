/*
 * Checks how a provider is picked from the settings: the service type chooses one of three lists,
 * and the id is then compared exactly, case and spaces included.
 */
#include "providers/provider_lookup.hpp"

#include <gtest/gtest.h>

namespace quarrow::providers {
namespace {

records::ModelProviderConfig provider(std::string id, std::string name) {
  records::ModelProviderConfig p;
  p.id = std::move(id);
  p.name = std::move(name);
  return p;
}

TEST(FindModelProvider, MatchesKindAndIdExactly) {
  records::AppSettings settings;
  // Two entries share the id "p", which shows that the first one wins. The upper-case "Q" would
  // expose a lookup that ignores case.
  settings.openai_compatible_providers = {provider("p", "first"), provider("p", "second"),
                                          provider("Q", "q")};
  settings.claude_providers = {provider("c", "claude")};
  settings.gemini_providers = {provider("g", "gemini")};

  EXPECT_EQ(find_model_provider(settings, "openaiCompatible", "p")->name, "first");
  EXPECT_EQ(find_model_provider(settings, "claude", "c")->name, "claude");
  EXPECT_EQ(find_model_provider(settings, "gemini", "g")->name, "gemini");
  for (const char* id : {"q", "Q ", " p", "c"})
    EXPECT_EQ(find_model_provider(settings, "openaiCompatible", id).error(), "Provider not found.") << id;
  // The id "p" does exist in one list, yet the error is about the type, which comes back unchanged
  // with its spaces.
  for (const char* type : {"OpenAICompatible", " claude", "gemini ", "", "anthropic"})
    EXPECT_EQ(find_model_provider(settings, type, "p").error(),
              std::string("Unsupported service type: ") + type);

  // A copy: changing it leaves the settings alone.
  auto copy = find_model_provider(settings, "openaiCompatible", "p");
  copy->name = "changed";
  EXPECT_EQ(settings.openai_compatible_providers[0].name, "first");
}

}  // namespace
}  // namespace quarrow::providers
