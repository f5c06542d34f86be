// Every change of a stored job or workflow, whoever makes it (an editor's save, a cron fire, a
// deletion), goes one road: every page hears of it, and an editor's save made before it still
// merges on it. The rule profile's revision is its stored digest, so it outlives a restart.

#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "automation/automation_startup.hpp"
#include "automation/cron_scheduler.hpp"
#include "automation/definition_changes.hpp"
#include "automation/internal/store_parts.hpp"
#include "automation/job_commands.hpp"
#include "automation/rule_profile_commands.hpp"
#include "automation/workflow_commands.hpp"
#include "core/app_store.hpp"
#include "platform/recording_event_sink.hpp"
#include "store_fixtures.hpp"
#include "support/wait.hpp"

namespace {

namespace qa = quarrow::automation;
namespace qr = quarrow::records;
using quarrow_test::error_of;
using quarrow_test::job_draft;
using quarrow_test::wait_until;
using quarrow_test::workflow_draft;

// What a test does with a job or a workflow, the same for both kinds.
struct Shown {
  std::string name;
  std::optional<std::string> description;
  // None until a cron pass has fired the definition.
  std::optional<std::string> last_triggered_at;
  // Doubles as the revision: a test hands it back to `save` to name the version its editor had
  // read.
  std::string updated_at;
};

// The function members hide the different commands and types of jobs and workflows, so each test
// is written once and loops over both kinds.
struct Kind {
  const char* what;
  std::string_view event;
  // Returns the new record's id. With `cron` none the record has no schedule; a null sink means
  // the change is not recorded.
  std::function<std::string(quarrow::EventSink*, quarrow::core::AppStore&, std::optional<std::string> cron)>
      create;
  // Saves the record as stored at `revision` with the name and description given.
  std::function<quarrow::Expected<Shown>(quarrow::EventSink*, quarrow::core::AppStore&, const std::string& id,
                                         const std::string& revision, std::optional<std::string> name,
                                         std::optional<std::string> description)>
      save;
  // The record must exist, since the result is unwrapped without a check.
  std::function<Shown(quarrow::core::AppStore&, const std::string& id)> read;
  std::function<quarrow::Status(quarrow::EventSink*, quarrow::core::AppStore&, const std::string& id)> remove;
  // Makes the record due at once and runs cron passes until `stop`.
  std::function<void(quarrow::core::AppStore&, quarrow::EventSink*, const std::string& id, std::stop_token)>
      cron;
  // The told changes as (id, name or none once gone).
  std::function<std::vector<std::pair<std::string, std::optional<std::string>>>(const std::string& payload)>
      told;
};

// Works for any type that has these four members, which both jobs and workflows do.
template <class Item>
Shown shown(const Item& item) {
  return {item.name, item.description, item.last_triggered_at, item.updated_at};
}

// Reads one event payload back into the change it carries. A change without a definition stands
// for a deletion and gives the id with no name, which is how tests tell "gone" from "renamed".
template <class Item>
std::vector<std::pair<std::string, std::optional<std::string>>> told_of(const std::string& payload) {
  auto change = qr::read_json_text<qa::DefinitionChange<Item>>(payload);
  EXPECT_TRUE(change) << change.error();
  // The function returns a value, so a fatal assertion can't be used here; the failure is noted
  // above and an empty list keeps the unreadable change from being dereferenced.
  if (!change) return {};
  return {{change->id, change->definition ? std::optional(change->definition->name) : std::nullopt}};
}

// The member pointer picks the list inside the part, so one body serves jobs and workflows. The
// write goes straight to the list, not through a command: it tells no page and leaves updated_at
// alone, so the version an editor has read is still the current one until the cron pass fires.
template <class Part, class Item>
void make_due(quarrow::core::AppStore& store, std::vector<Item> Part::*items, const std::string& id) {
  auto held = store.part<Part>()->lock();
  // Any schedule counted from the year 2000 is long overdue: with "* * * * *" the next fire is one
  // minute later in that year, so the first pass finds it due.
  for (auto& item : (**held).*items)
    if (item.id == id) item.last_triggered_at = "2000-01-01T00:00:00+00:00";
}

const std::vector<Kind>& kinds() {
  // Built on the first call and kept for the whole program, so the returned reference stays valid.
  static const std::vector<Kind> all = {
      {"任务", qa::kDefinitionEvent<qa::AutomationJob>.name,
       [](auto* app, auto& store, auto cron) {
         return qa::create_automation_job(app, store, job_draft("Nightly", cron)).value().id;
       },
       [](auto* app, auto& store, const auto& id, const auto& revision, auto name,
          auto description) -> quarrow::Expected<Shown> {
         // The draft starts from the job as stored now, so fields the caller leaves out are sent
         // with their current values. Only the name and description can differ.
         qa::AutomationJobDraft draft = qa::get_automation_job(store, id).value();
         if (name) draft.name = *name;
         if (description) draft.description = *description;
         // `revision` may be older than the stored version; whether the save then merges or is
         // refused is what the tests look at.
         auto saved = qa::update_automation_job(app, store, id, draft, revision);
         if (!saved) return quarrow::Error{saved.error()};
         return shown(*saved);
       },
       [](auto& store, const auto& id) { return shown(qa::get_automation_job(store, id).value()); },
       [](auto* app, auto& store, const auto& id) { return qa::delete_automation_job(app, store, id); },
       [](auto& store, auto* app, const auto& id, std::stop_token stop) {
         make_due(store, &qa::AutomationJobList::jobs, id);
         // The trigger does nothing, so a fire stamps the job and tells the change but starts no
         // run. The loop holds the calling thread until `stop` is requested, which is why callers
         // give it a thread of its own.
         qa::job_cron_scheduler_loop(
             store.template part<qa::AutomationJobList>(), app, [](const std::string&, const std::string&) {},
             std::chrono::milliseconds(20), stop);
       },
       told_of<qa::AutomationJob>},
      {"工作流", qa::kDefinitionEvent<qa::AutomationWorkflow>.name,
       [](auto* app, auto& store, auto cron) {
         auto draft = workflow_draft("Nightly");
         draft.cron_expression = cron;
         return qa::create_automation_workflow(app, store, draft).value().id;
       },
       [](auto* app, auto& store, const auto& id, const auto& revision, auto name,
          auto description) -> quarrow::Expected<Shown> {
         const auto stored = qa::get_automation_workflow(store, id).value();
         // Unlike a job's, this draft is made anew from the fixture. The stored description and
         // cron expression have to be copied in, or the save would look like an edit that clears
         // them.
         auto draft = workflow_draft(name ? *name : stored.name);
         draft.description = description ? description : stored.description;
         draft.cron_expression = stored.cron_expression;
         auto saved = qa::update_automation_workflow(app, store, id, draft, revision);
         if (!saved) return quarrow::Error{saved.error()};
         return shown(*saved);
       },
       [](auto& store, const auto& id) { return shown(qa::get_automation_workflow(store, id).value()); },
       [](auto* app, auto& store, const auto& id) { return qa::delete_automation_workflow(app, store, id); },
       [](auto& store, auto* app, const auto& id, std::stop_token stop) {
         // The record has to be overdue before the loop starts, or the test would wait for the
         // next full minute.
         make_due(store, &qa::AutomationWorkflowList::workflows, id);
         qa::workflow_cron_scheduler_loop(
             store.template part<qa::AutomationWorkflowList>(), app,
             [](const std::string&, const std::string&) {}, std::chrono::milliseconds(20), stop);
       },
       told_of<qa::AutomationWorkflow>},
  };
  return all;
}

class DefinitionChanges : public testing::Test {
 protected:
  DefinitionChanges() { qa::assemble_automation_parts(store); }

  // Flattens the recorded events of one kind into a single list, in the order they were told, so a
  // test can compare a whole history at once.
  std::vector<std::pair<std::string, std::optional<std::string>>> told(const Kind& kind) {
    std::vector<std::pair<std::string, std::optional<std::string>>> out;
    for (const auto& e : sink.events_named(kind.event))
      for (auto& change : kind.told(e.payload_json)) out.push_back(std::move(change));
    return out;
  }

  // Declared before the store, so it is set up before the constructor assembles the parts and is
  // destroyed after the store.
  quarrow_test::AutomationFolder folder;
  quarrow::core::AppStore store;
  quarrow::RecordingEventSink sink;
};

TEST_F(DefinitionChanges, EachChangeIsToldToEveryPageAsStoredOrAsGone) {
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.what);
    // The sink is shared by both kinds, so what the previous round told is dropped first.
    sink.clear();
    const std::string id = kind.create(&sink, store, std::nullopt);
    // This version is kept to the end of the round: the first save names it while it is current,
    // the refused one when it is two saves old.
    const Shown read = kind.read(store, id);
    ASSERT_TRUE(kind.save(&sink, store, id, read.updated_at, "Renamed", std::nullopt));
    // A save refused for its clash changes nothing and tells nothing.
    ASSERT_TRUE(kind.save(&sink, store, id, kind.read(store, id).updated_at, "Again", std::nullopt));
    // Both sides changed the name since that version, the store to "Again" and this save to
    // "Clash", so there is no merge that keeps both.
    EXPECT_FALSE(kind.save(&sink, store, id, read.updated_at, "Clash", std::nullopt));
    ASSERT_TRUE(kind.remove(&sink, store, id));
    using Told = std::vector<std::pair<std::string, std::optional<std::string>>>;
    // Creation, two saves and the deletion make four entries. "Clash" is absent, and the deletion
    // shows as an id without a name.
    EXPECT_EQ(told(kind), (Told{{id, "Nightly"}, {id, "Renamed"}, {id, "Again"}, {id, std::nullopt}}));
  }
}

// Before, a cron fire's new `updatedAt` left the version the editor read unknown: its save was
// refused, and the fire was never shown to a page.
TEST_F(DefinitionChanges, AnEditorsSaveMergesOnTheFireTimeACronPassWroteMeanwhile) {
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.what);
    sink.clear();
    // Created with no sink, so the first change the sink hears of can only come from the cron
    // pass.
    const std::string id = kind.create(nullptr, store, "* * * * *");
    const Shown opened = kind.read(store, id);
    {
      // Leaving the block asks the thread to stop and joins it, also when the wait below fails.
      // The loop must be over before the record is read: the schedule is overdue since 2000 and
      // each pass catches up one fire, so it would go on changing under the test.
      std::jthread cron([&](std::stop_token stop) { kind.cron(store, &sink, id, stop); });
      ASSERT_TRUE(wait_until([&] { return !told(kind).empty(); }));
    }
    // Several passes may have fired by now, so this is read after the thread has ended and holds
    // the final fire time.
    const Shown fired = kind.read(store, id);
    ASSERT_NE(fired.last_triggered_at, opened.last_triggered_at);
    // The save names the version from before the fires and sends only a new description. The two
    // sides touched different fields, so both have to survive.
    auto saved = kind.save(&sink, store, id, opened.updated_at, std::nullopt, "Described in the editor");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->description, "Described in the editor");
    EXPECT_EQ(saved->last_triggered_at, fired.last_triggered_at);
    // Told to no one; the record is just removed so that the round leaves nothing in the store.
    ASSERT_TRUE(kind.remove(nullptr, store, id));
  }
}

TEST_F(DefinitionChanges, AMergeThatMakesAnInvalidWorkflowIsRefusedAsAClash) {
  auto both_nodes = workflow_draft("Flow");
  // The fixture's draft has one node. Its copy becomes the second and needs an id of its own,
  // since the edge below refers to nodes by id.
  both_nodes.nodes.push_back(both_nodes.nodes[0]);
  both_nodes.nodes[1].id = "b";
  auto workflow = qa::create_automation_workflow(nullptr, store, both_nodes);
  ASSERT_TRUE(workflow) << workflow.error();
  // One editor removes node b; the other, on the same version, leads a's success to b.
  auto without_b = workflow_draft("Flow");
  auto with_edge = both_nodes;
  with_edge.edges.push_back({"a", "success", "b"});
  // Goes in first and takes node b away. It is valid alone, and so is the draft with the edge,
  // which still has both nodes; only the two together give an edge to a node that is gone.
  ASSERT_TRUE(qa::update_automation_workflow(nullptr, store, workflow->id, without_b, workflow->updated_at));
  const auto refused =
      error_of(qa::update_automation_workflow(&sink, store, workflow->id, with_edge, workflow->updated_at));
  EXPECT_NE(refused.find("工作流已被另一个页面修改，与这次保存合并后不再有效"), std::string::npos) << refused;
  const auto stored = qa::get_automation_workflow(store, workflow->id).value();
  // The store keeps the first editor's result, one node and no edge, with nothing of the refused
  // merge in it.
  EXPECT_EQ(stored.nodes.size(), 1u);
  EXPECT_TRUE(stored.edges.empty());
  // The earlier calls were given no sink, so an empty list here means that the refused save told
  // nothing.
  EXPECT_TRUE(sink.events_named(qa::kDefinitionEvent<qa::AutomationWorkflow>.name).empty());
}

TEST_F(DefinitionChanges, TwoSavesOfTheRuleProfileMergePerFieldOrAreToldTheClash) {
  // `a` and `b` are two editors' changes, both applied to the same profile as read. `clash` is the
  // text the refusal has to contain, here the name of the field in dispute.
  struct Case {
    const char* what;
    std::function<void(qa::AutomationRuleProfile&)> a, b;
    const char* clash;  // null: both kept
  };
  const std::vector<Case> cases = {
      {"a limit and a label", [](auto& p) { p.max_rounds_per_goal = 5; }, [](auto& p) { p.label = "Night"; },
       nullptr},
      {"two switches", [](auto& p) { p.pause_on_git_push = false; },
       [](auto& p) { p.pause_on_credentials = false; }, nullptr},
      {"one label, two values", [](auto& p) { p.label = "From A"; }, [](auto& p) { p.label = "From B"; },
       "label"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sink.clear();
    // Read anew for each case, because the store keeps what the previous case saved: the label is
    // already "Night" when the third one starts.
    const auto read = qa::get_automation_rule_profile(store).value();
    const auto revision = qa::get_automation_rule_profile_revision(store).value().revision;
    auto a = read, b = read;
    c.a(a);
    c.b(b);
    auto first = qa::update_automation_rule_profile(&sink, store, a, revision);
    ASSERT_TRUE(first) << first.error();
    // Names the same revision as the first save, which is out of date by now, so this has to merge
    // or be refused.
    auto second = qa::update_automation_rule_profile(&sink, store, b, revision);
    if (c.clash) {
      ASSERT_FALSE(second);
      EXPECT_NE(second.error().find("自动化规则已被另一个页面修改"), std::string::npos) << second.error();
      EXPECT_NE(second.error().find(c.clash), std::string::npos) << second.error();
      // The refused save leaves the first one's profile as it was.
      EXPECT_EQ(qa::get_automation_rule_profile(store).value(), first->profile);
    } else {
      ASSERT_TRUE(second) << second.error();
      // The expected result is both edits made on one copy. Their order doesn't matter, since in
      // the cases that merge they set different fields. It is normalized because the profile a
      // save returns is.
      auto both = read;
      c.a(both);
      c.b(both);
      EXPECT_EQ(second->profile, qa::normalize_rule_profile(both));
    }
    const auto told = sink.events_named(qa::kRuleProfileEvent.name);
    // A refused save tells nothing, so a clash leaves the first save's event alone.
    ASSERT_EQ(told.size(), c.clash ? 1u : 2u);
    auto last = qr::read_json_text<qa::RuleProfileChange>(told.back().payload_json);
    ASSERT_TRUE(last) << last.error();
    // The last event must carry the profile and the revision as stored, so that a page can make
    // its next save from the event without reading again.
    EXPECT_EQ(last->profile, qa::get_automation_rule_profile(store).value());
    EXPECT_EQ(last->revision, qa::get_automation_rule_profile_revision(store).value().revision);
  }
}

// What each editor read before a restart of Quarrow is still the version a save names after it.
TEST(RevisionsAcrossARestart, AnEditorsSaveMadeBeforeItStillLands) {
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.what);
    // A folder for each kind, declared outside the inner block so that it outlasts the first store
    // and is there for the second.
    quarrow_test::AutomationFolder folder;
    std::string id, revision;
    {
      // The block ends this store before the next one is assembled, so what the second store knows
      // has to come from what was kept outside it.
      quarrow::core::AppStore before;
      qa::assemble_automation_parts(before);
      id = kind.create(nullptr, before, std::nullopt);
      revision = kind.read(before, id).updated_at;
    }
    quarrow::core::AppStore restarted;
    qa::assemble_automation_parts(restarted);
    // The revision was read from the first store, and the second one has to recognise it as a
    // version of this record.
    auto saved = kind.save(nullptr, restarted, id, revision, "After the restart", std::nullopt);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->name, "After the restart");
  }
}

TEST(RevisionsAcrossARestart, TheRuleProfileSavedBeforeItStillMerges) {
  quarrow_test::AutomationFolder folder;
  qa::AutomationRuleProfile read;
  std::string revision;
  {
    quarrow::core::AppStore before;
    qa::assemble_automation_parts(before);
    read = qa::get_automation_rule_profile(before).value();
    read.label = "Before the restart";
    // Saved without naming a revision, then the revision of the result is read for use after the
    // restart.
    ASSERT_TRUE(qa::update_automation_rule_profile(nullptr, before, read, std::nullopt));
    revision = qa::get_automation_rule_profile_revision(before).value().revision;
  }
  quarrow::core::AppStore restarted;
  qa::assemble_automation_parts(restarted);
  // `read` already has the saved label, so compared with the version named below only this limit
  // is a change.
  read.max_rounds_per_goal = 7;
  auto saved = qa::update_automation_rule_profile(nullptr, restarted, read, revision);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->profile.max_rounds_per_goal, 7u);
  // The label came from the store before the restart and must not be lost when the limit is saved.
  EXPECT_EQ(saved->profile.label, "Before the restart");
}

}  // namespace
