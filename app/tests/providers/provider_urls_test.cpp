/*
 * Checks the URL helpers the provider requests rest on: building an endpoint from a user's base
 * URL, looking for a path segment, encoding a segment and cutting a URL down for error texts. The
 * builders add a version segment only when the base has none, which is why the segment search is
 * tested so closely.
 */
#include "providers/provider_urls.hpp"

#include <gtest/gtest.h>

#include "providers/http_client.hpp"

namespace quarrow::providers {
namespace {

TEST(ProviderUrls, BuildersFollowTheExampleTable) {
  struct Case {
    bool gemini;
    std::string base_path;
    std::string path;
    std::string want_path;
  };
  // The provider builder adds "v1" unless some segment already equals it in any case, so
  // "/openai/v1/proxy" stays as it is but "/v1beta" gains "/v1". The Gemini builder adds "v1beta"
  // and accepts either version as present. Slashes at the end of the base or the start of the path
  // do not pile up.
  const std::vector<Case> cases = {
      {false, "", "models", "/v1/models"},
      {false, "/", "models", "/v1/models"},
      {false, "///", "models", "/v1/models"},
      {false, "/v1/", "models", "/v1/models"},
      {false, "/api/V1", "/models", "/api/V1/models"},
      {false, "/openai/v1/proxy", "models", "/openai/v1/proxy/models"},
      {false, "/v1beta", "models", "/v1beta/v1/models"},
      {false, "/v1", "//audio/transcriptions", "/v1/audio/transcriptions"},
      {true, "", "models", "/v1beta/models"},
      {true, "/v1beta/", "models", "/v1beta/models"},
      {true, "/v1", "models", "/v1/models"},
      {true, "/V1BETA", "models", "/V1BETA/models"},
  };
  const std::string origin = "https://api.example.test:8443";
  for (const auto& c : cases) {
    // The blanks around the base must be trimmed away.
    const std::string base = "  " + origin + c.base_path + "\t";
    const std::string got =
        c.gemini ? build_gemini_api_url(base, c.path) : build_provider_api_url(base, c.path);
    EXPECT_EQ(got, origin + c.want_path) << (c.gemini ? "gemini " : "provider ") << c.base_path;
  }
  // Without a scheme nothing parses, so "v1" is never found and always added.
  EXPECT_EQ(build_provider_api_url("api.example.test/v1", "models"), "api.example.test/v1/v1/models");
  EXPECT_EQ(build_gemini_api_url("localhost:8080/v1beta", "models"), "localhost:8080/v1beta/v1beta/models");
}

TEST(ProviderUrls, PathSegmentsAsABrowserParsesThem) {
  struct Case {
    std::string url;
    std::string segment;
    bool want;
  };
  // Whole segments are compared without regard to case, so "v1.5" is no match for "v1". Slashes
  // around the segment sought are ignored, and query and fragment do not count. A tab inside the
  // URL is removed by the parser, which turns "v\t1" into "v1".
  const std::vector<Case> cases = {
      {"https://h/api/v1", "v1", true},
      {"https://h/api/v1", "/v1/", true},
      {"https://h/api/V1/x", "v1", true},
      {"https://h/api/v1beta", "v1", false},
      {"https://h/v1.5", "v1", false},
      {"https://h", "v1", false},
      {"https://h?x=/v1", "v1", false},
      {"https://h/a#/v1", "v1", false},
      // Backslashes separate segments of special URLs; dot segments resolve.
      {"https://h\\api\\v1", "v1", true},
      {"https://h/v1/../x", "v1", false},
      {"https://h/v1/%2e%2E/x", "v1", false},
      {"https://h/x/./v1", "v1", true},
      // Segments compare in their percent-encoded form.
      {"https://h/%76%31", "v1", false},
      {"https://h/v\t1", "v1", true},
      {"https://h/ä", "%C3%A4", true},
      // Not absolute, not hierarchical, or refused by the parser.
      {"h/v1", "v1", false},
      {"/v1", "v1", false},
      {"mailto:v1", "v1", false},
      {"foo:/v1", "v1", true},
      {"foo://h/v1", "v1", true},
      {"https:///v1", "v1", false},  // extra slashes are skipped: "v1" is the host
      {"https://h:99999/v1", "v1", false},
      {"https://h:8x/v1", "v1", false},
      {"https://exa mple/v1", "v1", false},
      {"https://[::1/v1", "v1", false},
      {"https://[::1]:8080/v1", "v1", true},
      {"https://user:pw@h/v1", "v1", true},
  };
  for (const auto& c : cases) EXPECT_EQ(url_has_path_segment(c.url, c.segment), c.want) << c.url;
}

TEST(ProviderUrls, OnePercentEncodedSegment) {
  EXPECT_EQ(percent_encode_path_segment("gemini-2.5-pro_x~1"), "gemini-2.5-pro_x~1");
  EXPECT_EQ(percent_encode_path_segment("models/x?key=1#f"), "models%2Fx%3Fkey%3D1%23f");
  EXPECT_EQ(percent_encode_path_segment("a b:c%"), "a%20b%3Ac%25");
  // The letter is two bytes in UTF-8, C3 and A9, and each is encoded by itself.
  EXPECT_EQ(percent_encode_path_segment("é"), "%C3%A9");
  // Dots stay as they are inside a name and in "...", but a segment that is just "." or ".." has
  // them encoded.
  EXPECT_EQ(percent_encode_path_segment(".."), "%2E%2E");
  EXPECT_EQ(percent_encode_path_segment("."), "%2E");
  EXPECT_EQ(percent_encode_path_segment("..."), "...");
}

TEST(ProviderUrls, ErrorTextsShowNoQueryOrCredentials) {
  EXPECT_EQ(url_for_error_text("https://h:1/v1beta/models?key=secret"), "https://h:1/v1beta/models");
  EXPECT_EQ(url_for_error_text("https://user:pw@h/v1#frag"), "https://h/v1");
  // Credentials are cut even without a scheme. In the next check the "@" comes after the host, so
  // it belongs to the path and stays.
  EXPECT_EQ(url_for_error_text("user:pw@h/v1?k=1"), "h/v1");
  EXPECT_EQ(url_for_error_text("https://h/a@b"), "https://h/a@b");
}

}  // namespace
}  // namespace quarrow::providers
