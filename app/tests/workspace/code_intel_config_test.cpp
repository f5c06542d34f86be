/*
 * Checks how a dotted configuration key is linked to Java source: to classes annotated with a key
 * prefix, to their fields, and to places that read the key by name. The first tests feed one text
 * to the mapper and compare the located words, which the helpers cut back out of the text by their
 * ranges. The variants test covers the spellings under which a key segment may name a field. The
 * last test runs the searches over several files and compares zero-based line and column
 * positions, with results in the order of the file list.
 */
#include "workspace/internal/code_intel_config.hpp"

#include "code_intel_fixture.hpp"

namespace quarrow::workspace {
namespace {

using quarrow_test::CodeWorkspace;
using quarrow_test::Keys;

// The located texts, cut out of `text` by their ranges (ASCII texts).
Keys texts(const std::string& text, const std::vector<CodeIntelLocation>& locations) {
  // Splits at line feeds and keeps an empty last line: "a\n" has size 2, so the loop also runs at
  // i = 2 and adds "". `nl` is set in the body before the loop step reads it.
  std::vector<std::string> lines;
  for (std::size_t i = 0, nl; i <= text.size(); i = nl + 1) {
    nl = std::min(text.find('\n', i), text.size());
    lines.push_back(text.substr(i, nl - i));
  }
  Keys out;
  // Takes start line, start column and end column only, so it holds for ranges that stay on one
  // line. A line number past the text makes at() throw instead of giving a wrong word.
  for (const auto& l : locations)
    out.push_back(lines.at(l.range.start.line)
                      .substr(l.range.start.character, l.range.end.character - l.range.start.character));
  return out;
}

// The near-miss fields are deliberate: host_name beside hostName, and maxSize beside MAX_SIZE,
// max_size and MAXSIZE. A looser match of names would add them to the results below.
const std::string kMail = R"(package app;

@ConfigurationProperties(prefix = "app.mail")
public class MailProps {
  private String host;
  private String hostName;
  private String host_name;
  public static final int MAX_SIZE = 1;
  protected int max_size;
  private int MAXSIZE;
  private int maxSize;
  private Smtp smtp;
  private int port;
  String bare;
  private Map<String, String> spaced;
  private Map<String,String> tight;
}
)";

// Returns words instead of positions, so a case can be read without counting columns. Definition
// is the default mode because it is the one that adds field names.
Keys mapped(const std::string& text, const std::string& path,
            ConfigPropertiesMode mode = ConfigPropertiesMode::definition) {
  return texts(text, map_configuration_properties("/w", "/w/A.java", text, path, mode));
}

// A key matches when it equals the prefix or goes on after it with a dot, with case respected:
// "app.mailer.host" and "App.mail.host" give nothing. Only the next segment picks a field, so
// "app.mail.smtp.port" finds smtp and not the port field of the same class.
TEST(ConfigPropertyLinks, PrefixCoversThePathAndTheFirstLevelNamesTheField) {
  // Every match begins with these two, the prefix inside the annotation and then the class name.
  // Fields follow in the order they are declared.
  const Keys head = {"app.mail", "MailProps"};
  const auto with = [&](std::vector<std::string> fields) {
    Keys k = head;
    k.insert(k.end(), fields.begin(), fields.end());
    return k;
  };
  const std::vector<std::pair<std::string, Keys>> cases = {
      {"app.mail", head},  // the prefix itself: no field, definition mode or not
      {"app.mail.host", with({"host"})},
      {"app.mailer.host", {}},
      {"app", {}},
      {"App.mail.host", {}},
      {"app.mail.smtp.port", with({"smtp"})},
      {"app.mail.host-name", with({"hostName"})},
      {"app.mail.MAX_SIZE", with({"MAX_SIZE", "max_size", "MAXSIZE"})},
      {"app.mail.bare", head},    // no access word
      {"app.mail.spaced", head},  // a blank inside the type
      {"app.mail.tight", with({"tight"})},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(mapped(kMail, path), expected) << path;
  // Usage mode stops at the prefix and the class, even though the key names an existing field.
  EXPECT_EQ(mapped(kMail, "app.mail.host", ConfigPropertiesMode::usage), head);
}

TEST(ConfigPropertyLinks, AnnotationForms) {
  struct Case {
    const char* label;
    std::string text;
    std::string path;
    Keys found;
  };
  // The rows pin a search over text, not a reading of Java. The record's components carry no
  // access word, so host is not reported for "app.rec.host", and a nested class's private field is
  // taken for a field of the outer prefix.
  const std::vector<Case> cases = {
      {"prefix as the only argument, a record",
       "@ConfigurationProperties( \"app.rec\" )\npublic record RecProps(String host, int port) {}\n",
       "app.rec.host",
       {"app.rec", "RecProps"}},
      {"prefix among other arguments, over lines",
       "@ConfigurationProperties(ignoreUnknownFields = false,\n    prefix = \"app.y\")\nclass Y {\n  private "
       "int "
       "size;\n}\n",
       "app.y.size",
       {"app.y", "Y", "size"}},
      {"another argument name is not recognised",
       "@ConfigurationProperties(value = \"app.x\")\nclass X {}\n",
       "app.x",
       {}},
      {"on a method with no class after it",
       "class Config {\n  @Bean\n  @ConfigurationProperties(prefix = \"app.ds\")\n  DataSource ds() { return "
       "null; "
       "}\n}\n",
       "app.ds.url",
       {"app.ds"}},
      {"the first class word counts, even in a comment",
       "@ConfigurationProperties(\"app.c\")\n// unlike class Other\npublic class Real {\n  private int "
       "a;\n}\n",
       "app.c.a",
       {"app.c", "Other", "a"}},
      {"fields of a later class count too",
       "@ConfigurationProperties(\"app.n\")\nclass Outer {\n  static class Inner {\n    private int depth;\n "
       " "
       "}\n}\n",
       "app.n.depth",
       {"app.n", "Outer", "depth"}},
      {"both forms in one file, prefix-argument ones first",
       "@ConfigurationProperties(\"app\")\nclass A {}\n@ConfigurationProperties(prefix = \"app\")\nclass B "
       "{}\n",
       "app",
       {"app", "B", "app", "A"}},
  };
  for (const auto& c : cases) EXPECT_EQ(mapped(c.text, c.path), c.found) << c.label;
}

TEST(ConfigPropertyLinks, NameVariants) {
  using Set = std::set<std::string>;
  // A separator is dropped and the character after it upper-cased, so host-name gives hostName and
  // MAX_SIZE gives MAXSIZE, never maxSize. Lower-casing the whole segment adds max_size. Equal
  // spellings fall together in the set, and "--" keeps only itself, as nothing would be left of
  // it.
  const std::vector<std::pair<std::string, Set>> cases = {
      {"host-name", {"host-name", "hostName"}},
      {"MAX_SIZE", {"MAX_SIZE", "max_size", "MAXSIZE"}},
      {"plain", {"plain"}},
      {"tail-", {"tail-", "tail"}},
      {"--", {"--"}},
      {"a-\u00DFb", {"a-\u00DFb", "aSSb"}},                        // full upper-casing can lengthen
      {"x.\u00E9t\u00C9", {"x.\u00E9t\u00C9", "x\u00C9t\u00C9"}},  // only ASCII letters are lowered
  };
  for (const auto& [segment, expected] : cases)
    EXPECT_EQ(property_name_variants(segment), expected) << segment;
}

TEST(ConfigPropertyLinks, UsagesAndDefinitionsOverFiles) {
  CodeWorkspace w;
  const std::string service = R"(class Svc {
  @Value("${app.mail.host}") String a;
  @Value('${app.mail.host:localhost}') String b;
  @Value( "${app.mail.host}' ) String mixed;
  @Value("${app.mail.host}x") String other;
  @Value("${app.mail.hostx}") String longer;
  void f(Environment env) {
    env.getProperty("app.mail.host");
    env.getRequiredProperty ( 'app.mail.host', String.class);
    env.containsProperty(KEY);
  }
}
)";
  const auto svc = w.add("src/Svc.java", service);
  const auto mail = w.add("src/MailProps.java", kMail);
  // Reads the parent key "app.mail", which must not count as a use of "app.mail.host".
  const auto noise = w.add("src/Noise.java", "class Noise { void f() { getProperty(\"app.mail\"); } }\n");
  const std::vector<std::string> files = {svc, mail, noise};

  const auto usages = find_config_key_usages(w.root(), "app.mail.host", files);
  EXPECT_EQ(quarrow_test::keys(usages),
            Keys({"src/Svc.java:1:12", "src/Svc.java:2:12", "src/Svc.java:3:13", "src/Svc.java:7:21",
                  "src/Svc.java:8:31", "src/MailProps.java:2:35", "src/MailProps.java:3:13"}));
  // Only the first five usages lie in Svc.java; the last two belong to MailProps.java and cannot
  // be cut from this text. Each range covers the bare key, without "${", quotes or default.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(texts(service, {usages[i]}), Keys({"app.mail.host"}));

  // The same prefix and class as among the usages, plus the field host at 4:17, which only a
  // definition search adds.
  EXPECT_EQ(quarrow_test::keys(find_yaml_key_definitions(w.root(), "app.mail.host", files)),
            Keys({"src/MailProps.java:2:35", "src/MailProps.java:3:13", "src/MailProps.java:4:17"}));
  // The combined search has to agree with the two separate ones.
  const auto both = find_config_key_links(w.root(), "app.mail.host", files);
  EXPECT_EQ(both.usages, usages);
  EXPECT_EQ(quarrow_test::keys(both.definitions).size(), 3u);
}

}  // namespace
}  // namespace quarrow::workspace
