// The git and workspace results read back from the JSON an SSH host's script
// prints: parsed first, as the script runner does, then read by value.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "git/git_records.hpp"
#include "workspace/workspace_records.hpp"

namespace quarrow::git {
namespace {

using records::Json;
using workspace::FileMentionCandidate;
using workspace::WorkspaceFileIndexResponse;
using workspace::WorkspacePreviewFileResult;
using workspace::WorkspaceTextSearchResponse;
using workspace::WorkspaceTreeEntry;

// "ok " and the record written again, or "error " and the reader's message.
template <class T>
std::string read_as(const Json& value) {
  // The result holds either a record or an error and tests true only on success, so error() is
  // asked for only when the read failed. T picks the reader at compile time; the same JSON can
  // pass for one record and fail for another.
  auto read = records::read_json_value<T>(value);
  // Writing the record again turns both input forms into one: ["p","M",null] and an object without
  // previousPath both come back as {"path":"p","status":"M","previousPath":null}. An absent
  // optional mostly shows up as null, but nextOffset is left out when the input has none and
  // written when it is 40. The prefix lets one string comparison cover success and failure alike.
  return read ? "ok " + records::to_json_compact(*read) : "error " + read.error();
}

// Each instantiation of read_as has the same signature whatever its record type, which lets a
// single table of cases mix them all. The keys are plain labels that a case must spell exactly;
// those ending in " list" read a JSON array of records into a vector, so an object given to one
// fails with "expected a sequence".
const std::map<std::string, std::function<std::string(const Json&)>> kReaders = {
    {"GitOverviewResponse", read_as<GitOverviewResponse>},
    {"GitPanelData", read_as<GitPanelData>},
    {"GitFileStatus", read_as<GitFileStatus>},
    {"GitFileChange", read_as<GitFileChange>},
    {"GitLogResponse", read_as<GitLogResponse>},
    {"GitLogEntry", read_as<GitLogEntry>},
    {"GitHistoryResponse", read_as<GitHistoryResponse>},
    {"GitHistoryCommit", read_as<GitHistoryCommit>},
    {"GitHistoryCommit list", read_as<std::vector<GitHistoryCommit>>},
    {"GitCommitDetails", read_as<GitCommitDetails>},
    {"GitBranchListResponse", read_as<GitBranchListResponse>},
    {"WorkspaceTextSearchResponse", read_as<WorkspaceTextSearchResponse>},
    {"WorkspaceFileIndexResponse", read_as<WorkspaceFileIndexResponse>},
    {"FileMentionCandidate", read_as<FileMentionCandidate>},
    {"WorkspaceTreeEntry list", read_as<std::vector<WorkspaceTreeEntry>>},
    {"WorkspacePreviewFileResult", read_as<WorkspacePreviewFileResult>},
};

// A commit in positional form, where order alone gives the meaning: "s" becomes sha, "short"
// shortSha, 5 the timestamp, ["p"] the parents and ["HEAD"] the refs. It stands beside a commit in
// object form in the mixed list, so moving an element here changes that case's expected text.
const std::string kCommit = R"(["s","short","sum","msg","a","a@x",5,["p"],["HEAD"]])";
// A valid panel in object form, put as the first element of a positional overview to show that an
// outer array may hold inner objects. Its lists are empty rather than null, because null in place
// of a list is an error.
const std::string kPanel =
    R"({"isGitRepo":true,"branch":"main","fileStatus":"","stagedFiles":[],"unstagedFiles":[],"recentChanges":[]})";
// A valid log, used both as a keyed value and as the second element of a positional overview. It
// has to stay valid: the case with a bad count in the panel expects the panel's error, and a fault
// here could be reported in its place.
const std::string kLog =
    R"({"total":0,"entries":[],"ahead":0,"behind":0,"aheadEntries":[],"behindEntries":[],"upstream":null})";

// Every case goes through the same path: its text is parsed, the reader it names turns the value
// into a record or a message, and the whole answer is compared. The comparison is exact, so
// renaming a field, reordering the written keys or rewording an error fails the test.
TEST(ResultRecords, ReadFromParsedScriptOutput) {
  struct Case {
    // The key into kReaders, which need not be a bare type name, as the list readers show.
    const char* reader;
    // An owning string, because some cases join pieces with kLog, kPanel or kCommit; a pointer
    // into such a temporary would dangle once the table is built.
    std::string json;
    // The full answer with its prefix. An error carries only the message and no path to the field,
    // so a bad count inside the second staged file reads the same as one at the top level.
    std::string expected;
  };
  // Number cases sit on the edges of their types. 4294967296 is one past the largest u32 and
  // fails, while 4294967295 is accepted, which shows because the error names the `true` after it.
  // For i64, 9223372036854775808 is one too many but its negative is the lowest value and passes.
  // A key given twice keeps its last value: path "a" then "b" yields "b".
  const Case cases[] = {
      // Positional form: a missing element, one element too many.
      {"GitCommitDetails", "[]", "error invalid length 0, expected struct GitCommitDetails with 13 elements"},
      {"GitCommitDetails", R"(["s","sum","m","a","ae","c","ce",1,2,[],[],3,4,"extra"])",
       "error invalid length 14, expected fewer elements in array"},
      {"GitCommitDetails",
       R"(["s","sum","m","a","ae","c","ce",1,2,["p"],[["f",null,"A",1,0,false,false,"+x",1,false]],1,0])",
       R"(ok {"sha":"s","summary":"sum","message":"m","author":"a","authorEmail":"ae","committer":"c",)"
       R"("committerEmail":"ce","authorTime":1,"commitTime":2,"parents":["p"],"files":[{"path":"f","oldPath":null,)"
       R"("status":"A","additions":1,"deletions":0,"isBinary":false,"isImage":false,"diff":"+x","lineCount":1,)"
       R"("truncated":false}],"totalAdditions":1,"totalDeletions":0})"},
      {"GitFileChange", R"(["p","M"])",
       "error invalid length 2, expected struct GitFileChange with 3 elements"},
      {"GitFileChange", R"(["p","M",null])", R"(ok {"path":"p","status":"M","previousPath":null})"},
      // Object form: absent optionals, missing and undeclared keys.
      {"GitFileChange", R"({"path":"p","status":"M"})",
       R"(ok {"path":"p","status":"M","previousPath":null})"},
      {"GitFileChange", R"({"path":"p"})", "error missing field `status`"},
      {"GitFileChange", R"({"Path":"p","status":"M"})", "error missing field `path`"},
      {"GitFileChange", R"({"path":"p","zz":[{"a":1},null],"status":"M","previousPath":"o"})",
       R"(ok {"path":"p","status":"M","previousPath":"o"})"},
      {"GitFileChange", R"({"path":"a","status":"M","path":"b"})",
       R"(ok {"path":"b","status":"M","previousPath":null})"},
      // Integer kinds.
      {"GitFileStatus", R"(["p","M",null,4294967296,0])",
       "error invalid value: integer `4294967296`, expected u32"},
      {"GitFileStatus", R"(["p","M",null,-1,0])", "error invalid value: integer `-1`, expected u32"},
      {"GitFileStatus", R"(["p","M",null,3.0,0])", "error invalid type: floating point `3.0`, expected u32"},
      {"GitFileStatus", R"(["p","M",null,"3",0])", "error invalid type: string \"3\", expected u32"},
      {"GitFileStatus", R"(["p","M",null,4294967295,true])",
       "error invalid type: boolean `true`, expected u32"},
      {"GitLogResponse", R"([18446744073709551615,[],0,0,[],[],null])",
       R"(ok {"total":18446744073709551615,"entries":[],"ahead":0,"behind":0,"aheadEntries":[],"behindEntries":[],)"
       R"("upstream":null})"},
      {"GitLogResponse", R"([-1,[],0,0,[],[],null])", "error invalid value: integer `-1`, expected usize"},
      {"GitLogEntry", R"(["s","m","a",9223372036854775808])",
       "error invalid value: integer `9223372036854775808`, expected i64"},
      {"GitLogEntry", R"(["s","m","a",-9223372036854775808])",
       R"(ok {"sha":"s","summary":"m","author":"a","timestamp":-9223372036854775808})"},
      // Null where a list, an optional text or a text is declared.
      {"GitPanelData",
       R"({"isGitRepo":true,"branch":"m","fileStatus":"","stagedFiles":null,"unstagedFiles":[],)"
       R"("recentChanges":[]})",
       "error invalid type: null, expected a sequence"},
      {"GitPanelData",
       R"({"isGitRepo":true,"branch":null,"fileStatus":"","stagedFiles":[],"unstagedFiles":[],)"
       R"("recentChanges":[]})",
       "error invalid type: null, expected a string"},
      {"GitLogResponse",
       R"({"total":1,"entries":[["s","m","a",7]],"ahead":0,"behind":0,"aheadEntries":[],)"
       R"("behindEntries":[]})",
       R"(ok {"total":1,"entries":[{"sha":"s","summary":"m","author":"a","timestamp":7}],"ahead":0,"behind":0,)"
       R"("aheadEntries":[],"behindEntries":[],"upstream":null})"},
      // The wrong outer kind.
      {"GitOverviewResponse", R"("x")",
       "error invalid type: string \"x\", expected struct GitOverviewResponse"},
      {"GitHistoryCommit list", R"({"sha":"s"})", "error invalid type: map, expected a sequence"},
      {"WorkspaceFileIndexResponse", R"({"root":null,"paths":{},"kinds":""})",
       "error invalid type: map, expected a sequence"},
      // A failure deep inside ends the whole read with its own message.
      {"GitOverviewResponse",
       R"({"log":)" + kLog +
           R"(,"panel":{"isGitRepo":true,"branch":"m","fileStatus":"","stagedFiles":[)"
           R"(["a","M",null,1,2],["b","M",null,1,"2"]],"unstagedFiles":[],"recentChanges":[]}})",
       "error invalid type: string \"2\", expected u32"},
      {"GitOverviewResponse", "[" + kPanel + "," + kLog + "]",
       R"(ok {"panel":{"isGitRepo":true,"branch":"main","fileStatus":"","stagedFiles":[],"unstagedFiles":[],)"
       R"("recentChanges":[]},"log":{"total":0,"entries":[],"ahead":0,"behind":0,"aheadEntries":[],)"
       R"("behindEntries":[],"upstream":null}})"},
      // One list may mix the forms.
      {"GitHistoryResponse",
       R"({"snapshotId":"x","total":2,"offset":0,"limit":2,"hasMore":false,"commits":[)"
       R"({"sha":"o","shortSha":"o","summary":"","message":"","author":"","authorEmail":"","timestamp":1,)"
       R"("parents":[],"refs":[]},)" +
           kCommit + "]}",
       R"(ok {"snapshotId":"x","total":2,"offset":0,"limit":2,"hasMore":false,"commits":[{"sha":"o","shortSha":"o",)"
       R"("summary":"","message":"","author":"","authorEmail":"","timestamp":1,"parents":[],"refs":[]},)"
       R"({"sha":"s","shortSha":"short","summary":"sum","message":"msg","author":"a","authorEmail":"a@x",)"
       R"("timestamp":5,"parents":["p"],"refs":["HEAD"]}]})"},
      {"GitHistoryCommit", R"(["s","short","sum","msg","a","a@x",5,["p",1],[]])",
       "error invalid type: integer `1`, expected a string"},
      // Of two bad fields the key that sorts first fails: author before sha.
      {"GitHistoryCommit",
       R"({"sha":1,"shortSha":"","summary":"","message":"","author":2,"authorEmail":"",)"
       R"("timestamp":0,"parents":[],"refs":[]})",
       "error invalid type: integer `2`, expected a string"},
      {"GitBranchListResponse",
       R"({"localBranches":[["main",true,false,null,"origin/main",9,null,1,0]],)"
       R"("remoteBranches":[]})",
       R"(ok {"localBranches":[{"name":"main","isCurrent":true,"isRemote":false,"remote":null,)"
       R"("upstream":"origin/main","lastCommit":9,"headSha":null,"ahead":1,"behind":0}],"remoteBranches":[],)"
       R"("currentBranch":null})"},
      // The workspace results.
      {"WorkspaceTreeEntry list",
       R"([{"name":"a","path":"a","kind":"file","hasChildren":false},["d","d","directory",true]])",
       R"(ok [{"name":"a","path":"a","kind":"file","hasChildren":false},)"
       R"({"name":"d","path":"d","kind":"directory","hasChildren":true}])"},
      {"WorkspaceTreeEntry list", R"([{"name":"a","path":"a","kind":"file"}])",
       "error missing field `hasChildren`"},
      {"FileMentionCandidate", R"({"id":"a","name":"a","relativePath":"a","kind":"file"})",
       R"(ok {"id":"a","name":"a","relativePath":"a","absolutePath":null,"kind":"file"})"},
      {"WorkspaceFileIndexResponse", R"({"kinds":"ef","paths":["d","d/a"],"root":null})",
       R"(ok {"root":null,"paths":["d","d/a"],"kinds":"ef"})"},
      {"WorkspaceFileIndexResponse", R"([null,["a"],"f",40])",
       R"(ok {"root":null,"paths":["a"],"kinds":"f","nextOffset":40})"},
      {"WorkspaceFileIndexResponse", R"({"paths":[]})", "error missing field `kinds`"},
      {"WorkspaceTextSearchResponse",
       R"({"files":[["a.txt",1,[[3,1,4,"x"]]]],"fileCount":1,"matchCount":1.5,)"
       R"("limitHit":false})",
       "error invalid type: floating point `1.5`, expected usize"},
      {"WorkspacePreviewFileResult", R"([true,"text","hi",false,null,null])",
       "error invalid length 6, expected struct WorkspacePreviewFileResult with 9 elements"},
  };
  for (const auto& c : cases) {
    // Parsing is kept apart from reading, so a syntax error can't be mistaken for a reader's
    // message. Each case must therefore be well-formed JSON and be wrong, if at all, only in its
    // shape, kinds or ranges.
    auto parsed = records::parse_json_text(c.json);
    // Stops the test here, since the next line dereferences the parsed value; the cases after it
    // are then not run.
    ASSERT_TRUE(parsed) << c.json << ": " << parsed.error();
    // A mismatch is recorded and the loop goes on, so one run shows every differing case. The
    // reader and the input are printed because nothing else tells which case failed. A label
    // absent from kReaders makes at() throw, where operator[] would not even compile on the const
    // map.
    EXPECT_EQ(kReaders.at(c.reader)(*parsed), c.expected) << c.reader << " " << c.json;
  }
}

}  // namespace
}  // namespace quarrow::git
