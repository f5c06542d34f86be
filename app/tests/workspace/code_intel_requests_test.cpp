/*
 * Runs whole requests in-process against small workspaces on disk and checks the locations, the
 * messages and the JSON form. The helpers build a query and hand it to answer_code_intel with a
 * callback that yields the root, which is called only once the file's language is known. The
 * cursor then picks a symbol, candidate files are collected by language, and the matches are
 * sorted before the cap cuts them. Most expectations are path:line:character keys, all counted
 * from 0.
 */
#include "workspace/code_intel_requests.hpp"

#include <algorithm>
#include <filesystem>
#include <set>

#include "code_intel_fixture.hpp"
#include "support/walk_fixture.hpp"

namespace quarrow::workspace {
namespace {

using quarrow_test::CodeWorkspace;
using quarrow_test::Keys;

// The fourth member selects references, the fifth asks for the declaration among them, which plays
// no part in a definition query.
CodeIntelQuery definition(std::string file, std::uint32_t line, std::uint32_t character) {
  return {std::move(file), line, character, false, false};
}
CodeIntelQuery references(std::string file, std::uint32_t line, std::uint32_t character, bool declaration) {
  return {std::move(file), line, character, true, declaration};
}

Expected<CodeIntelResult> ask(const CodeWorkspace& w, const CodeIntelQuery& q) {
  return answer_code_intel(q, [&]() -> Expected<std::string> { return w.root(); });
}

Keys found_keys(const CodeWorkspace& w, const CodeIntelQuery& q) {
  auto r = ask(w, q);
  EXPECT_TRUE(r.ok()) << q.file_path << ": " << (r.ok() ? "" : r.error());
  return r.ok() ? quarrow_test::keys(r->result) : Keys{"failed"};
}

TEST(CodeIntelRequests, EachCheckHasItsMessage) {
  CodeWorkspace w;
  const std::string head = "foo\n";
  w.add("ok.ts", "const foo = 1;\n\n");
  w.add("exact.py", head + std::string(kCodeIntelMaxFileBytes - head.size(), ' '));
  w.add("big.py", head + std::string(kCodeIntelMaxFileBytes - head.size() + 1, ' '));
  w.add("latin1.go", "var x = \"\xE9\"\n");
  w.add("conf.yaml", "# comment\nserver:\n  port: 80\n");
  std::filesystem::create_directories(w.full("pkg.go"));
  // full() does not normalize, so this file lands beside the workspace folder, not in it. Deleting
  // that folder would leave it behind, hence the explicit remove further down.
  w.add("../outside.ts", "foo\n");
  std::filesystem::create_symlink(w.full("../outside.ts"), w.full("link.ts"));

  const std::string unsupported =
      "Code intelligence currently supports YAML, Python, TS/JS, Go, and Java files";
  // .yaml has no extension, as its only dot leads the name, and only the last extension of
  // ok.ts.bak counts. link.ts lies in the root but is refused because its target does not. pkg.go
  // has a known extension and fails only because it is a directory.
  const std::vector<std::pair<CodeIntelQuery, std::string>> cases = {
      {definition("README.md", 0, 0), unsupported},
      {definition(".yaml", 0, 0), unsupported},
      {definition("Makefile", 0, 0), unsupported},
      {definition("src/ok.ts.bak", 0, 0), unsupported},
      {definition("missing.ts", 0, 0), "Failed to open file: No such file or directory (os error 2)"},
      {definition("../outside.ts", 0, 0), "Invalid file path"},
      {definition("link.ts", 0, 0), "Invalid file path"},
      {definition("pkg.go", 0, 0), "Path is not a file"},
      {definition("big.py", 0, 0), "File is too large for code intelligence"},
      {definition("latin1.go", 0, 0), "Failed to read file: file is not valid UTF-8"},
      {definition("ok.ts", 1, 0), "No symbol under cursor"},      // an empty line
      {definition("ok.ts", 9, 0), "No symbol under cursor"},      // past the end
      {definition("ok.ts", 0, 11), "No symbol under cursor"},     // on "="
      {definition("conf.yaml", 0, 3), "No symbol under cursor"},  // a comment line
  };
  for (const auto& [query, message] : cases) {
    auto r = ask(w, query);
    ASSERT_FALSE(r.ok()) << query.file_path;
    EXPECT_EQ(r.error(), message) << query.file_path;
  }
  EXPECT_TRUE(ask(w, definition("exact.py", 0, 0)).ok());
  EXPECT_TRUE(ask(w, definition(w.full("ok.ts"), 0, 7)).ok());  // absolute, inside the root
  std::filesystem::remove(w.full("../outside.ts"));

  // The language is known before the workspace is asked for.
  bool asked = false;
  // The flag shows whether the root was asked for. notes.md has to fail before that, while ok.ts
  // gets as far as the callback, whose error comes back unchanged.
  const auto failing = [&]() -> Expected<std::string> {
    asked = true;
    return Error{"no root"};
  };
  EXPECT_EQ(answer_code_intel(definition("notes.md", 0, 0), failing).error(), unsupported);
  EXPECT_FALSE(asked);
  EXPECT_EQ(answer_code_intel(definition("ok.ts", 0, 0), failing).error(), "no root");
  EXPECT_TRUE(asked);
}

TEST(CodeIntelRequests, ExtensionsIgnoreAsciiCase) {
  // Only the last path component counts, so dir.ts/g.GO is Go. In ..py the second dot starts an
  // extension, whereas the single leading dot of .yaml does not.
  const std::vector<std::pair<std::string, std::optional<CodeLanguage>>> cases = {
      {"src/A.TSX", CodeLanguage::ts_js},
      {"x.MJS", CodeLanguage::ts_js},
      {"x.cjs", CodeLanguage::ts_js},
      {"m.PyI", CodeLanguage::python},
      {"c.YML", CodeLanguage::yaml},
      {"c.yaml", CodeLanguage::yaml},
      {"Main.Java", CodeLanguage::java},
      {"dir.ts/g.GO", CodeLanguage::go},
      {".yaml", std::nullopt},
      {"a.", std::nullopt},
      {"a.t\u0130s", std::nullopt},
      {"..py", CodeLanguage::python},
      {"a.md", std::nullopt},
  };
  for (const auto& [path, language] : cases) EXPECT_EQ(code_language_of_path(path), language) << path;

  CodeWorkspace w;
  for (const char* f : {"a.TS", "b.Tsx", "c.jsx", "C.java", "d.yml", ".ts", "e.py", "node_modules/n.ts"})
    w.add(f, "");
  std::filesystem::create_directories(w.full("dir.ts"));
  const auto names = [&](CodeLanguage language) {
    std::set<std::string> out;
    for (const auto& f : collect_code_files(w.root(), language)) out.insert(f.substr(w.root().size() + 1));
    return out;
  };
  // .ts has no extension, node_modules is pruned and dir.ts is a directory, so none of the three
  // is collected.
  EXPECT_EQ(names(CodeLanguage::ts_js), (std::set<std::string>{"a.TS", "b.Tsx", "c.jsx"}));
  // The answers to a YAML key lie in Java code, so a YAML request collects Java files and leaves
  // d.yml out.
  EXPECT_EQ(names(CodeLanguage::yaml), (std::set<std::string>{"C.java"}));
}

TEST(CodeIntelRequests, ResultEchoesTheRequestWithKeysInByteOrder) {
  CodeWorkspace w;
  w.add("src/a.py", "def foo():\n    pass\n");
  const auto r = ask(w, definition("./src//a.py", 0, 5));
  ASSERT_TRUE(r.ok()) << r.error();
  // filePath repeats the request as written, while the location's path is normalized to src/a.py.
  // A definition answer has no includeDeclaration key; the references answer below has one.
  EXPECT_EQ(
      records::to_json_compact(*r),
      R"({"character":5,"filePath":"./src//a.py","language":"Python","line":0,"result":[{"path":"src/a.py",)"
      R"("range":{"end":{"character":7,"line":0},"start":{"character":4,"line":0}},"uri":"file://)" +
          w.root() + R"(/src/a.py"}]})");
  const auto refs = ask(w, references(w.full("src/a.py"), 0, 5, false));
  ASSERT_TRUE(refs.ok());
  EXPECT_EQ(refs->file_path, w.full("src/a.py"));
  EXPECT_NE(
      records::to_json_compact(*refs).find(R"(,"includeDeclaration":false,"language":"Python","line":0,)"),
      std::string::npos);
  EXPECT_TRUE(refs->result.empty());  // the one occurrence is the declaration
}

TEST(CodeIntelRequests, DefinitionsAndReferences) {
  CodeWorkspace w;
  w.add("src/util.ts", "export function greet(name: string) {\n  return name;\n}\n");
  w.add("src/main.ts", "import { greet } from './util';\ngreet('a');\nconst g = greet;\n");
  // A call looks up functions first; a plain name types first.
  w.add("src/Order.java", "class Order {\n  Order Order(int a) { return null; }\n}\n");
  w.add("src/Use.java", "class Use {\n  Order o = make.Order(1);\n  Order p;\n}\n");

  EXPECT_EQ(found_keys(w, definition("src/main.ts", 1, 2)), Keys({"src/util.ts:0:16"}));
  EXPECT_EQ(found_keys(w, references("src/main.ts", 1, 2, false)), Keys({"src/main.ts:1:0"}));
  EXPECT_EQ(found_keys(w, references("src/main.ts", 1, 2, true)),
            Keys({"src/main.ts:1:0", "src/util.ts:0:16"}));
  EXPECT_EQ(found_keys(w, references("src/main.ts", 2, 11, false)),
            Keys({"src/main.ts:0:9", "src/main.ts:1:0", "src/main.ts:2:10"}));

  EXPECT_EQ(found_keys(w, definition("src/Use.java", 1, 17)), Keys({"src/Order.java:1:8"}));
  EXPECT_EQ(found_keys(w, definition("src/Use.java", 2, 3)), Keys({"src/Order.java:0:6"}));
  // Only the class name at 0:6 is held back as the declaration; the method of the same name at 1:8
  // stays a reference. Use.java leads as the requested file, although Order.java sorts first by
  // path.
  EXPECT_EQ(found_keys(w, references("src/Use.java", 2, 3, false)),
            Keys({"src/Use.java:1:2", "src/Use.java:1:17", "src/Use.java:2:2", "src/Order.java:1:2",
                  "src/Order.java:1:8"}));
}

TEST(CodeIntelRequests, TheCapComesAfterTheOrder) {
  CodeWorkspace w;
  std::string many;
  for (int i = 0; i < 300; ++i) many += "foo()\n";
  w.add("a.py", many);
  w.add("z.py", many);
  // Of the 600 matches the answer keeps all 300 from z.py and the first 200 from a.py. Taking the
  // first 500 by path instead would lose 100 of the requested file's own.
  const auto r = ask(w, references("z.py", 0, 0, true));
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->result.size(), kCodeIntelMaxLocations);
  // The requested file first, although it sorts last by path.
  EXPECT_EQ(r->result[299].path, "z.py");
  EXPECT_EQ(r->result[299].range.start.line, 299u);
  EXPECT_EQ(r->result[300].path, "a.py");
  EXPECT_EQ(r->result[499].range.start.line, 199u);
}

TEST(CodeIntelRequests, PrunedAndIgnoredFilesAreServedButNeverCandidates) {
  quarrow_test::IsolatedGit git;
  // The first expectation needs a root that no repository encloses; otherwise gen/ would be
  // ignored from the start.
  CodeWorkspace w{quarrow_test::outside_work_trees("quarrow-code-intel")};
  w.add("node_modules/lib/x.go", "package lib\nfunc Helper() {}\n");
  w.add("gen/y.go", "package gen\nfunc Helper() {}\n");
  w.add("skipped/z.go", "package skipped\nfunc Helper() {}\n");
  w.add("Build/b.go", "package b\nfunc Helper() {}\n");
  w.add(".hidden/h.go", "package h\nfunc Helper() {}\n");
  w.add(".gitignore", "gen/\n");
  w.add(".ignore", "skipped/\n");

  // Outside a git repository .gitignore files do nothing; .ignore always counts.
  EXPECT_EQ(found_keys(w, definition("node_modules/lib/x.go", 1, 6)),
            Keys({".hidden/h.go:1:5", "Build/b.go:1:5", "gen/y.go:1:5"}));
  git.git_init(w.root());
  // The requested file declares Helper at 1:5 itself, but its folder is pruned, so only other
  // files answer. gen/ drops out now that .gitignore counts; skipped/ was already out through
  // .ignore.
  EXPECT_EQ(found_keys(w, definition("node_modules/lib/x.go", 1, 6)),
            Keys({".hidden/h.go:1:5", "Build/b.go:1:5"}));
  // An ignored file can still be asked about, yet its own declaration stays out even when
  // declarations are wanted.
  EXPECT_EQ(found_keys(w, references("gen/y.go", 1, 6, true)), Keys({".hidden/h.go:1:5", "Build/b.go:1:5"}));
}

TEST(CodeIntelRequests, YamlKeysLeadToJava) {
  CodeWorkspace w;
  const std::string yaml = "app:\n  mail:\n    host: smtp.example\n  cache:\n    ttl: 5\n";
  w.add("src/main/resources/application.yml", yaml);
  w.add("src/main/resources/other.yaml", "app:\n  mail:\n    host: x\n");
  w.add("src/main/java/MailProps.java",
        "@ConfigurationProperties(prefix = \"app.mail\")\npublic class MailProps {\n  private String "
        "host;\n}\n");
  // The ":1" in the second annotation is a default value and not part of the key, so app.cache.ttl
  // still matches it.
  w.add(
      "src/main/java/Svc.java",
      "class Svc {\n  @Value(\"${app.mail.host}\") String h;\n  @Value(\"${app.cache.ttl:1}\") int t;\n}\n");
  const std::string file = "src/main/resources/application.yml";

  const auto defs = ask(w, definition(file, 2, 5));
  ASSERT_TRUE(defs.ok()) << defs.error();
  EXPECT_EQ(defs->language, "YAML");
  EXPECT_EQ(quarrow_test::keys(defs->result),
            Keys({"src/main/java/MailProps.java:0:35", "src/main/java/MailProps.java:1:13",
                  "src/main/java/MailProps.java:2:17"}));
  EXPECT_EQ(found_keys(w, references(file, 2, 5, false)), Keys({"src/main/java/Svc.java:1:12"}));
  // For a YAML key the declarations are the three places in the configuration class. They come
  // first here because MailProps.java sorts before Svc.java.
  EXPECT_EQ(found_keys(w, references(file, 2, 5, true)),
            Keys({"src/main/java/MailProps.java:0:35", "src/main/java/MailProps.java:1:13",
                  "src/main/java/MailProps.java:2:17", "src/main/java/Svc.java:1:12"}));
  // No configuration class: the usages stand in for the definition.
  EXPECT_EQ(found_keys(w, definition(file, 4, 4)), Keys({"src/main/java/Svc.java:2:12"}));
}

}  // namespace
}  // namespace quarrow::workspace
