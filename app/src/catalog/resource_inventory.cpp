/*
 * Builds the resource groups of one CLI by reading its files under the home folder. The CLI name
 * selects a branch, and each branch fills the groups that CLI has through one reader per kind of
 * resource; groups it does not fill keep their defaults. The readers share a pattern: a missing
 * file or folder gives a supported, empty group, while one that exists but cannot be read puts its
 * error in the group. Skills differ, as a folder that cannot be listed just adds no items. Nothing
 * is cached between calls.
 */
#include "catalog/resource_inventory.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "catalog/cli_files.hpp"
#include "catalog/codex_config.hpp"
#include "catalog/skill_folders.hpp"
#include "platform/atomic_file.hpp"
#include "platform/data_dir.hpp"
#include "platform/file_kind.hpp"
#include "platform/outside_file.hpp"
#include "process/utf8_text.hpp"
#include "records/case_mapping.hpp"
#include "records/cli_facts.hpp"

namespace quarrow::catalog {

namespace {

using records::AgentResourceGroup;
using records::AgentResourceItem;
using records::Json;

// Answers nothing for a non-object, a missing key or a non-string alike, so the readers can probe
// files of unexpected shape without checking first.
std::optional<std::string> text_at(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The pointer leads into the given document and is valid only while that document lives unchanged;
// callers use it before returning.
const Json* object_at(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it != object.end() && it->is_object() ? &*it : nullptr;
}

void sort_by_name(std::vector<AgentResourceItem>& items) {
  // Names compare by bytes, so "Zed" comes before "alpha". The sort is stable, so items with equal
  // names keep the order in which they were collected.
  std::stable_sort(items.begin(), items.end(),
                   [](const AgentResourceItem& a, const AgentResourceItem& b) { return a.name < b.name; });
}

AgentResourceItem item(std::string name, std::optional<std::string> source,
                       std::optional<std::string> detail) {
  // The values are positional: enabled is true and version is empty, for callers to overwrite
  // afterwards.
  return AgentResourceItem{std::move(name), true, std::nullopt, std::move(source), std::move(detail)};
}

// The group of a JSON file: supported; empty when the file is not there; the
// reader's error when it cannot be used.
template <class Fill>
AgentResourceGroup json_file_group(const std::string& path, Fill fill) {
  AgentResourceGroup group{true, {}, std::nullopt};
  // Checked before reading so that a CLI that was never set up shows an empty group and not a read
  // error.
  if (!path_exists(path)) return group;
  auto document = read_json_file(path);
  if (!document) {
    group.error = document.error();
    return group;
  }
  fill(*document, group.items);
  return group;
}

AgentResourceGroup codex_mcp(const std::string& home) {
  AgentResourceGroup group{true, {}, std::nullopt};
  const std::string path = join_path(join_path(home, ".codex"), "config.toml");
  if (!path_exists(path)) return group;
  auto text = read_outside_utf8(path, kOutsideFileBytes);
  if (!text) {
    group.error = text.error();
    return group;
  }
  // Takes just the names out of the text, so these items carry neither a version nor a detail.
  for (auto& name : scan_codex_mcp_server_names(*text))
    group.items.push_back(item(std::move(name), "config.toml", std::nullopt));
  return group;
}

AgentResourceGroup claude_mcp(const std::string& home) {
  return json_file_group(join_path(home, ".claude.json"), [](const Json& doc, auto& items) {
    // Maps each server name to the places that define it, so a server gives one item however many
    // projects repeat it. The set drops duplicate labels and orders them by bytes: "db" defined
    // globally and in a project labelled "app" gets the detail "app, global".
    std::map<std::string, std::set<std::string>> scopes;
    if (const Json* servers = object_at(doc, "mcpServers"))
      for (const auto& [name, _] : servers->items()) scopes[name].insert("global");
    if (const Json* projects = object_at(doc, "projects")) {
      for (const auto& [project, value] : projects->items()) {
        const Json* servers = object_at(value, "mcpServers");
        if (!servers) continue;
        const std::string label = path_label_or_project(project);
        for (const auto& [name, _] : servers->items()) scopes[name].insert(label);
      }
    }
    for (const auto& [name, labels] : scopes) {
      std::string detail;
      for (const auto& label : labels) detail += (detail.empty() ? "" : ", ") + label;
      items.push_back(item(name, ".claude.json", detail));
    }
  });
}

AgentResourceGroup claude_plugins(const std::string& home) {
  const std::string folder = join_path(join_path(home, ".claude"), "plugins");
  const std::string installed = join_path(folder, "installed_plugins.json");
  if (!path_exists(installed)) return AgentResourceGroup{true, {}, std::nullopt};
  // Collects whole keys, such as "fmt@hub". A block list that is missing or cannot be read blocks
  // nothing and is not reported as an error.
  std::set<std::string> blocked;
  if (auto list = read_json_file(join_path(folder, "blocklist.json")); list && list->is_object()) {
    auto plugins = list->find("plugins");
    if (plugins != list->end() && plugins->is_array())
      for (const auto& entry : *plugins)
        if (auto key = text_at(entry, "plugin")) blocked.insert(*key);
  }
  return json_file_group(installed, [&](const Json& doc, auto& items) {
    const Json* plugins = object_at(doc, "plugins");
    if (!plugins) return;
    // nlohmann keeps object keys in ascending byte order.
    for (const auto& [key, value] : plugins->items()) {
      AgentResourceItem plugin;
      // Splits the key at its first "@": "fmt@hub" gives the name "fmt" and the source "hub". The
      // source ends at a second "@", so "a@b@c" has at = 1, the next at 3, and a length of 3 - 1 -
      // 1 = 1, which is "b". Without a second one the length is huge and substr stops at the end
      // of the key.
      const auto at = key.find('@');
      plugin.name = key.substr(0, at);
      if (at != std::string::npos) plugin.source = key.substr(at + 1, key.find('@', at + 1) - at - 1);
      if (value.is_array() && !value.empty()) {
        // The last element of the array supplies version and scope; an empty array leaves both
        // unset.
        const Json& latest = value.back();
        plugin.version = text_at(latest, "version");
        if (auto scope = text_at(latest, "scope")) plugin.detail = "scope: " + *scope;
      }
      // Looks up the full key, not the shortened name, so blocking "fmt@hub" leaves "fmt@other"
      // enabled.
      plugin.enabled = !blocked.count(key);
      items.push_back(std::move(plugin));
    }
    sort_by_name(items);
  });
}

AgentResourceGroup gemini_mcp(const std::string& home) {
  return json_file_group(join_path(join_path(home, ".gemini"), "settings.json"),
                         [](const Json& doc, auto& items) {
                           if (const Json* servers = object_at(doc, "mcpServers"))
                             for (const auto& [name, value] : servers->items())
                               items.push_back(item(name, "settings.json", text_at(value, "command")));
                           sort_by_name(items);
                         });
}

AgentResourceGroup gemini_extensions(const std::string& home) {
  AgentResourceGroup group{true, {}, std::nullopt};
  const std::string folder = join_path(join_path(home, ".gemini"), "extensions");
  if (!path_exists(folder)) return group;
  auto names = list_folder(folder);
  if (!names) {
    group.error = names.error();
    return group;
  }
  for (const auto& raw : *names) {
    // Joins the raw name, not the decoded one, so a folder whose name is not UTF-8 can still be
    // opened; the decoded form is for display.
    const std::string path = join_path(folder, raw);
    if (!is_folder(path)) continue;
    AgentResourceItem extension = item(process::decode_utf8_lossy(raw), "local", std::nullopt);
    const std::string manifest = join_path(path, "gemini-extension.json");
    if (path_exists(manifest)) {
      // An unreadable manifest costs the extension its version and description, but it is still
      // listed under its folder's name.
      if (auto doc = read_json_file(manifest)) {
        extension.version = text_at(*doc, "version");
        extension.detail = text_at(*doc, "description");
      }
    }
    const std::string install = join_path(path, ".gemini-extension-install.json");
    if (path_exists(install)) {
      // Replaces the default source "local" when the install record has a text "type".
      if (auto doc = read_json_file(install))
        if (auto type = text_at(*doc, "type")) extension.source = *type;
    }
    group.items.push_back(std::move(extension));
  }
  sort_by_name(group.items);
  return group;
}

// Folder order matters: items are gathered in the order given, and of duplicates the first is
// kept.
AgentResourceGroup skills(std::initializer_list<std::pair<std::string, const char*>> folders) {
  std::vector<AgentResourceItem> items;
  for (const auto& [folder, source] : folders) {
    auto found = list_skill_resource_items(folder, source);
    items.insert(items.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  return AgentResourceGroup{true, dedupe_and_sort_resource_items(std::move(items)), std::nullopt};
}

std::string lower(const std::optional<std::string>& text) {
  return text ? records::to_unicode_case(*text, records::UnicodeCase::Lower) : std::string();
}

}  // namespace

records::AgentRuntimeResources collect_agent_runtime_resources(const std::string& cli_name) {
  records::AgentRuntimeResources resources;
  const records::CliFacts* cli = records::find_cli_facts(cli_name);
  // An unknown name leaves before the home folder is looked up, with the default groups.
  if (!cli) return resources;
  const std::string home = cli_home_folder();
  switch (cli->kind) {
    case records::CliKind::codex: {
      const std::string root = join_path(join_path(home, ".codex"), "skills");
      resources.mcp = codex_mcp(home);
      resources.skill = skills({{root, "user"}, {join_path(root, ".system"), "built-in"}});
      break;
    }
    case records::CliKind::claude:
      resources.mcp = claude_mcp(home);
      resources.plugin = claude_plugins(home);
      resources.skill = skills({{join_path(join_path(home, ".claude"), "skills"), "user"}});
      break;
    case records::CliKind::gemini:
      resources.mcp = gemini_mcp(home);
      resources.extension = gemini_extensions(home);
      resources.skill = skills({{join_path(join_path(home, ".gemini"), "skills"), "local"}});
      break;
  }
  return resources;
}

std::vector<AgentResourceItem> list_skill_resource_items(const std::string& folder,
                                                         const std::string& source) {
  std::vector<AgentResourceItem> items;
  auto names = list_folder(folder);
  if (!names) return items;
  for (const auto& raw : *names) {
    const std::string name = process::decode_utf8_lossy(raw);
    const std::string path = join_path(folder, raw);
    if (name.front() == '.' || !is_folder(path)) continue;
    if (!find_skill_markdown(path, name)) continue;
    auto info = read_skill_folder(path, name);
    // The folder is searched again inside read_skill_folder, so a Markdown file removed in between
    // gives no info; the item then falls back to the folder's name without a description.
    items.push_back(info ? item(info->name, source, info->description) : item(name, source, std::nullopt));
  }
  return items;
}

std::vector<AgentResourceItem> dedupe_and_sort_resource_items(std::vector<AgentResourceItem> items) {
  std::set<std::string> seen;
  std::vector<AgentResourceItem> kept;
  for (auto& entry : items) {
    // A missing source or version counts as empty text. "Lint" and "lint", both from "user" and
    // without a version, share the key "lint::user::" and merge; the same name from "built-in"
    // stays separate.
    const std::string key = lower(entry.name) + "::" + lower(entry.source) + "::" + lower(entry.version);
    if (seen.insert(key).second) kept.push_back(std::move(entry));
  }
  // Sorting comes after the duplicates are dropped, so which one survives depends on the incoming
  // order and not on letter case.
  sort_by_name(kept);
  return kept;
}

}  // namespace quarrow::catalog
