/*
 * Tests how skill folders are found and described on two roads: a native scan, and a Python script
 * run in the workspace, locally or over SSH. On both, a root's subfolders are searched for a
 * markdown file, whose front matter and first prose line give the name and description. The
 * script's JSON is then turned into records. One table of sample files goes through both readers
 * to keep their rules the same, and separate tests cover the points where they differ. Lists
 * gathered from several roots go through a step that keeps the first skill of each name, so the
 * order of the roots decides which one wins.
 */
#include "catalog/skill_folders.hpp"

#include <gtest/gtest.h>

#include "catalog/skill_listing_script.hpp"
#include "catalog_test_support.hpp"
#include "process/ssh_fixture.hpp"

namespace quarrow::catalog {
namespace {

using records::Json;

// The default path serves tests in which only the names matter; the description, scope and source
// stay unset.
CliSkillItem skill(std::string name, std::optional<std::string> display, std::string path = "x") {
  return CliSkillItem{std::move(name), std::move(display), std::nullopt,
                      std::move(path), std::nullopt,       std::nullopt};
}

std::string order(const std::vector<CliSkillItem>& items) {
  std::string out;
  for (const auto& i : items) out += "[" + i.name + "]";
  return out;
}

TEST(SkillRecords, FirstOfEachNameStaysThenByteOrder) {
  // Names are compared in lower case, accented letters included, so the second deploy and écrire
  // are dropped. A skill with a display name is sorted by it: b counts as "Aa" and comes before
  // Deploy.
  const auto kept = dedupe_and_sort_skills(
      {skill("Deploy", std::nullopt, "project"), skill("deploy", std::nullopt, "user"),
       skill("Zeta", std::nullopt), skill("alpha", std::nullopt), skill("abc", std::nullopt),
       skill("ab", std::nullopt), skill("ÉCRIRE", std::nullopt), skill("écrire", std::nullopt),
       skill("zz", ""), skill("b", "Aa")});
  EXPECT_EQ(order(kept), "[zz][b][Deploy][Zeta][ab][abc][alpha][ÉCRIRE]");
  // The project's copy was given first, so its path is the one that survives.
  EXPECT_EQ(kept[2].path, "project");
}

// A record may come as an object or as an array with the fields in order: name, display name,
// description, path, scope, source. Unknown keys are ignored, and null means the same as a missing
// field.
TEST(SkillRecords, ReadFromTheListingScriptsJson) {
  auto read = deserialize_cli_skill_item_list_from_value(Json::parse(
      R"([{"name": "a", "path": "/p", "extra": 1, "scope": null}, ["b", "B", "d", "/q", "user", "home"]])"));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read,
            (std::vector{CliSkillItem{"a", std::nullopt, std::nullopt, "/p", std::nullopt, std::nullopt},
                         CliSkillItem{"b", "B", "d", "/q", "user", "home"}}));
  // Writing does not leave unset fields out; they appear as null.
  EXPECT_EQ(records::to_json_compact((*read)[0]),
            R"({"name":"a","displayName":null,"description":null,"path":"/p","scope":null,"source":null})");
  // Of the fields left out here only path is reported, since the others may be absent. A single
  // bad record fails the whole list.
  auto missing = deserialize_cli_skill_item_list_from_value(Json::parse(R"([{"name": "a"}])"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "missing field `path`");
  EXPECT_FALSE(deserialize_cli_skill_item_list_from_value(Json::parse(R"({"name": "a"})")).ok());
}

// One sample file with the result expected from both readers. No description means that neither
// the front matter nor the body supplied one.
struct ManifestCase {
  const char* what;
  const char* text;
  const char* name;  // as the folder "folder" is listed
  std::optional<std::string> description;
  bool invocable;
};

// Both readers of a skill file: the native one and the listing script.
const ManifestCase kManifestCases[] = {
    {"no front matter: the first sentence", "# Title\n\nDoes the thing.\nMore.\n", "folder",
     "Does the thing.", true},
    {"quoted name keeps its inner text", "---\nname: \"  Spaced Name  \"\n---\n", "Spaced Name", std::nullopt,
     true},
    {"an empty quoted name is ignored", "---\nname: \"\"\n---\nBody line.\n", "folder", "Body line.", true},
    {"User_Invocable No", "---\nUser_Invocable: No\n---\n", "folder", std::nullopt, false},
    {"maybe leaves it invocable", "---\nuser-invocable: maybe\n---\n", "folder", std::nullopt, true},
    {"false then maybe", "---\nuser-invocable: false\nuser-invocable: maybe\n---\n", "folder", std::nullopt,
     true},
    {"empty quoted description: the body's first prose line",
     "---\ndescription: ''\n---\n# Head\n- item\n* star\nProse.\n", "folder", "Prose.", true},
    {"a body of headings and lists only", "---\nname: lists\n---\n# a\n- b\n* c\n", "lists", std::nullopt,
     true},
    {"front matter never closed", "---\nname: open\nThis is no body.\n", "open", std::nullopt, true},
    {"blank lines before the fence", "\n\n---\nname: not read\n---\nAfter.\n", "folder", "After.", true},
    {"keys with comments and odd lines",
     "---\n# name: commented\nno colon here\nname: real:name\ndescription: first\ndescription: second\n---\n",
     "real:name", "second", true},
    {"carriage returns", "---\r\nname: crlf\r\ndescription: 'quoted'\r\n---\r\n", "crlf", "quoted", true},
};

// Gives each test an empty skill root in the temporary home, and helpers to fill it and to list it
// through the script.
class SkillFolders : public test::CatalogHome {
 protected:
  std::string root = make("root");
  // Calling this twice with one name adds a second file to the same folder, which the tests of
  // file precedence rely on.
  std::string folder(const std::string& name, const std::string& file, const std::string& text) {
    const std::string dir = root + "/" + name;
    std::filesystem::create_directories(dir);
    quarrow_test::write_file(dir + "/" + file, text);
    return dir;
  }
  // The workspace folder is of no account as long as the roots passed in are absolute.
  Expected<std::vector<CliSkillItem>> script_listing(const std::vector<SkillRootSpec>& roots) {
    return list_cli_skills(process::LocalTarget{tmp.path()}, roots);
  }
};

TEST_F(SkillFolders, FrontMatterAndSummaryRules) {
  for (const auto& c : kManifestCases) {
    SCOPED_TRACE(c.what);
    // Removes the previous case's folder, so that nothing of it can influence this one.
    std::filesystem::remove_all(root + "/folder");
    const std::string dir = folder("folder", "SKILL.md", c.text);
    auto info = read_skill_folder(dir, "folder");
    ASSERT_TRUE(info);
    // A name is cut at the first colon after its key, so "name: real:name" gives real:name.
    // Without a usable name the folder's own name is taken.
    EXPECT_EQ(info->name, c.name);
    // A later key replaces an earlier one, hence "second". Without a description the body's first
    // line that is neither heading nor list item is used, such as "Prose." after "# Head", "-
    // item" and "* star". Front matter that is never closed leaves no body to search.
    EXPECT_EQ(info->description, c.description);
    // Here too the last key counts: after false, "maybe" is not a recognised no and makes the
    // skill invocable again.
    EXPECT_EQ(info->user_invocable, c.invocable);
    EXPECT_EQ(info->path, dir);

    auto listed = script_listing({SkillRootSpec{"absolute", root, "user", "user"}});
    ASSERT_TRUE(listed.ok()) << listed.error();
    // The native reader returns such a skill with its flag cleared, but list_cli_skills leaves it
    // out, so there is no item left to compare.
    if (!c.invocable) {
      EXPECT_TRUE(listed->empty());
      continue;
    }
    ASSERT_EQ(listed->size(), 1u);
    // A name from the front matter replaces the folder's name and does not become a display name.
    EXPECT_EQ((*listed)[0], (CliSkillItem{c.name, std::nullopt, c.description, dir, "user", "user"}));
  }
}

TEST_F(SkillFolders, WhichFileIsTheSkillsMarkdown) {
  const std::string readme = folder("readme", "README.md", "Read me.");
  EXPECT_EQ(find_skill_markdown(readme, "readme"), readme + "/README.md");
  // A file named after the folder is preferred to other markdown files, whatever order the
  // directory returns them in.
  const std::string named = folder("named", "named.md", "Named.");
  folder("named", "other.md", "Other.");
  EXPECT_EQ(find_skill_markdown(named, "named"), named + "/named.md");
  // The extension matches in any letter case. A file called just ".md" has a name and no
  // extension, so it does not compete with GUIDE.MD.
  const std::string upper = folder("upper", "GUIDE.MD", "Upper case.");
  folder("upper", ".md", "a hidden name, no extension");
  EXPECT_EQ(find_skill_markdown(upper, "upper"), upper + "/GUIDE.MD");
  const std::string none = folder("none", "notes.txt", "No markdown.");
  EXPECT_FALSE(find_skill_markdown(none, "none"));
  EXPECT_FALSE(read_skill_folder(none, "none"));
  // SKILL.md counts by existing, even as a folder.
  const std::string odd = root + "/odd";
  std::filesystem::create_directories(odd + "/SKILL.md");
  EXPECT_EQ(find_skill_markdown(odd, "odd"), odd + "/SKILL.md");
}

TEST_F(SkillFolders, ScanAndScriptOverTheSameRoots) {
  folder("deploy", "SKILL.md", "---\nname: Deploy\ndescription: Project deploy\n---\n");
  folder("hidden-from-users", "SKILL.md", "---\nuser-invocable: off\n---\n");
  folder(".archive", "SKILL.md", "Archived.");
  folder("legacy", "SKILL.md", "---\nname: caf\xe9\ndescription: Latin-1\n---\n");
  std::filesystem::create_directories(root + "/empty");
  quarrow_test::write_file(root + "/loose.md", "a file in the root");
  // The link lies in a root of its own, so the deploy folder can be reached a second time under
  // another name and source.
  std::filesystem::create_symlink(root + "/deploy", make("links") + "/linked");
  const std::string user_root = make("work/.skills");
  std::filesystem::create_directories(user_root + "/deploy");
  quarrow_test::write_file(user_root + "/deploy/SKILL.md", "User deploy.");
  std::filesystem::create_directories(home + "/.gemini/skills/homely");
  quarrow_test::write_file(home + "/.gemini/skills/homely/SKILL.md", "From home.");

  // The last root does not exist, which adds no skills and stops nothing.
  const auto scanned = scan_skill_roots(
      {SkillRoot{root, "project", "workspace"}, SkillRoot{tmp.file("links"), "linked", "workspace"},
       SkillRoot{user_root, "user", "user"}, SkillRoot{tmp.file("gone"), "x", "x"}});
  // The user's deploy has the same name as the project's Deploy but comes from a later root, so it
  // is dropped. The skill that is not invocable, the hidden .archive and the empty folder are
  // missing as well.
  EXPECT_EQ(order(scanned), "[Deploy][legacy]");
  EXPECT_EQ(scanned[0].source, "project");
  // The native scan takes nothing from a file that is not valid UTF-8: the folder's name is used,
  // and the description is lost even though that line is plain ASCII.
  EXPECT_EQ(scanned[1],
            (CliSkillItem{"legacy", std::nullopt, std::nullopt, root + "/legacy", "workspace", "project"}));

  // The script takes workspace roots from its folder and home roots from HOME,
  // resolves links, and reads a Latin-1 file with replacement characters.
  auto listed = list_cli_skills(
      process::LocalTarget{tmp.file("work")},
      {SkillRootSpec{"absolute", root, "project", "workspace"},
       SkillRootSpec{" Absolute", tmp.file("links"), "linked", "workspace"},
       SkillRootSpec{"workspace", ".skills", "user", "user"},
       SkillRootSpec{"HOME", ".gemini/skills", "local", "user"}, SkillRootSpec{"", "", "empty", "empty"}});
  ASSERT_TRUE(listed.ok()) << listed.error();
  // Several of these roots lead to a deploy skill, so the script's list needs the same reduction
  // as the scan.
  const auto kept = dedupe_and_sort_skills(*listed);
  // The single byte E9 becomes U+FFFD, written here as its three UTF-8 bytes. The script thus
  // keeps the name from the file where the scan fell back to "legacy". That homely is listed shows
  // that the root kind "HOME" is accepted in capitals.
  EXPECT_EQ(order(kept), "[Deploy][caf\xef\xbf\xbd][homely]");
  // The path is that of the real folder, not of the link.
  EXPECT_EQ(kept[0].path, root + "/deploy");
  EXPECT_EQ(kept[1].description, "Latin-1");
  EXPECT_EQ(kept[2].source, "local");
  EXPECT_EQ(kept[2].path, home + "/.gemini/skills/homely");
}

// A skill's path goes to a CLI as text: a folder whose name is not UTF-8 is no
// skill on either road, while a U+FFFD of the name itself is a character.
TEST_F(SkillFolders, NamesOutsideUtf8AreNoSkillsOnBothRoads) {
  // FF occurs nowhere in valid UTF-8. Replacing it would list a path that names no existing
  // folder. The test needs a file system that accepts such bytes in names.
  folder("odd\xff", "SKILL.md", "Odd.");
  // These three bytes are the valid encoding of U+FFFD, so a check that merely looked for that
  // character in decoded names would wrongly reject this folder.
  folder("own\xef\xbf\xbd", "SKILL.md", "Own.");
  const CliSkillItem own{"own\xef\xbf\xbd",         std::nullopt, "Own.",
                         root + "/own\xef\xbf\xbd", "workspace",  "project"};
  EXPECT_EQ(scan_skill_roots({SkillRoot{root, "project", "workspace"}}), std::vector{own});
  auto listed = script_listing({SkillRootSpec{"absolute", root, "project", "workspace"}});
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(*listed, std::vector{own});
}

TEST_F(SkillFolders, ScriptArgumentsItDoesNotUnderstandGiveNoSkills) {
  // A valid skill is present, so the empty answers below are due to the arguments.
  folder("a", "SKILL.md", "A.");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"not json"}, {"{\"kind\": \"absolute\"}"}, {"[1, null, \"x\"]"}}) {
    // Runs the script directly, because list_cli_skills would build well-formed arguments. No
    // argument, text that is not JSON, an object instead of a list, and a list without objects
    // each end in a normal run that prints an empty array.
    auto printed = process::run_workspace_python_helper(process::LocalTarget{tmp.path()},
                                                        std::string(skill_listing_script()), args);
    ASSERT_TRUE(printed.ok()) << printed.error();
    EXPECT_EQ(*printed, Json::array());
  }
  // Without the filter the script also lists what users may not invoke.
  folder("b", "SKILL.md", "---\nuser-invocable: no\n---\n");
  // The path is pasted into the JSON without escaping, which works as long as it contains no quote
  // or backslash.
  const std::string roots = "[{\"kind\": \"absolute\", \"path\": \"" + root + "\"}]";
  // The second argument switches the filter for invocable skills, and "FALSE" in capitals turns it
  // off, so b is listed beside a.
  auto all = process::run_workspace_python_helper(process::LocalTarget{tmp.path()},
                                                  std::string(skill_listing_script()), {roots, "FALSE"});
  ASSERT_TRUE(all.ok()) << all.error();
  ASSERT_EQ(all->size(), 2u);
  // The root was given without a scope, which arrives as null and not as a missing key.
  EXPECT_EQ((*all)[1]["scope"], nullptr);
}

// The script as it runs for an SSH workspace: through ssh, in the remote folder.
TEST_F(SkillFolders, ScriptOverSsh) {
  quarrow::test::SshServer server;
  // Where the SSH server cannot be used the test is skipped with its reason and does not fail.
  if (!server.skip_reason.empty()) GTEST_SKIP() << server.skip_reason;
  // The space in the folder's name checks that the path survives the remote shell as one word.
  const std::string work = make("remote work");
  std::filesystem::create_directories(work + "/skills/review");
  // The apostrophe in the description has to come back unchanged through the same route.
  quarrow_test::write_file(work + "/skills/review/SKILL.md", "---\ndescription: Reviews it's code\n---\n");
  ::chmod(tmp.path().c_str(), 0755);
  // Mode 0755 on the temporary folder lets accounts other than its owner enter and read it.
  auto listed = list_cli_skills(process::RemoteTarget{work, server.key_login(server.user)},
                                {SkillRootSpec{"workspace", "skills", "project", "workspace"}});
  ASSERT_TRUE(listed.ok()) << listed.error();
  // The root was given relative to the workspace, yet the skill's path comes back absolute, as it
  // is on the remote side.
  EXPECT_EQ(*listed, (std::vector{CliSkillItem{"review", std::nullopt, "Reviews it's code",
                                               work + "/skills/review", "workspace", "project"}}));
}

}  // namespace
}  // namespace quarrow::catalog
