/*
 * Lists skills where the workspace lives by running an embedded Python script there and decoding
 * the JSON it prints. The script's main() reads root specs from its first argument and a flag from
 * its second, walks each root with list_root, and prints one array of items. Parsing of front
 * matter and summaries happens inside the script; the C++ side encodes the roots, decodes the
 * items and removes duplicates. The keys the script writes, such as "displayName" and "scope",
 * must therefore stay in agreement with the C++ decoder.
 */
#include "catalog/skill_listing_script.hpp"

namespace quarrow::catalog {

namespace {

// Kept in step with skill_folders.cpp; where they differ is on purpose: the
// host's entries are taken in sorted order, the paths are resolved, and a file
// that is not UTF-8 is read with replacement characters.
constexpr std::string_view kScript = R"PY(import json
import os
import sys

# Unicode White_Space, as the native side trims.
WS = '\t\n\x0b\x0c\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000'


def ascii_lower(text):
    return ''.join(chr(ord(c) + 32) if 'A' <= c <= 'Z' else c for c in text)


def utf8_name(name):
    # A skill is handed to a CLI by its path as text: a name that is not UTF-8
    # cannot be named there as itself, so it gives no skill (None).
    try:
        return name.encode('utf-8', 'surrogateescape').decode('utf-8')
    except UnicodeDecodeError:
        return None


def trim_yaml_scalar(value):
    value = value.strip(WS)
    if len(value) >= 2 and value[0] in ('"', "'") and value[-1] == value[0]:
        return value[1:-1].strip(WS)
    return value


def parse_skill_bool(value):
    word = ascii_lower(value.strip(WS))
    if word in ('true', 'yes', 'on'):
        return True
    if word in ('false', 'no', 'off'):
        return False
    return None


def parse_manifest(text):
    manifest = {'name': None, 'description': None, 'userInvocable': None}
    lines = text.splitlines()
    if not lines or lines[0].strip(WS) != '---':
        return manifest
    for raw in lines[1:]:
        line = raw.strip(WS)
        if not line:
            continue
        if line == '---':
            break
        if line.startswith('#') or ':' not in line:
            continue
        key, value = line.split(':', 1)
        key = ascii_lower(key.strip(WS)).replace('_', '-')
        value = trim_yaml_scalar(value)
        if key == 'name' and value:
            manifest['name'] = value
        elif key == 'description' and value:
            manifest['description'] = value
        elif key == 'user-invocable':
            manifest['userInvocable'] = parse_skill_bool(value)
    return manifest


def extract_summary(text):
    lines = text.splitlines()
    if text.lstrip(WS).startswith('---'):
        fences = 0
        body = []
        for line in lines:
            if line.strip(WS) == '---':
                fences += 1
            elif fences >= 2:
                body.append(line)
    else:
        body = lines
    for line in body:
        trimmed = line.strip(WS)
        if trimmed and trimmed[0] not in '#-*':
            return trimmed
    return None


def find_skill_markdown_path(folder, name):
    for candidate in (os.path.join(folder, 'SKILL.md'), os.path.join(folder, name + '.md')):
        if os.path.isfile(candidate):
            return candidate
    try:
        names = sorted(os.listdir(folder))
    except OSError:
        return None
    for entry in names:
        path = os.path.join(folder, entry)
        if entry.lower().endswith('.md') and os.path.isfile(path):
            return path
    return None


def resolve_root_path(spec):
    kind = spec.get('kind')
    kind = ascii_lower(str(kind if kind else 'absolute').strip(WS))
    path = spec.get('path')
    path = str('' if path is None else path).strip(WS)
    if kind == 'workspace':
        return os.path.join(os.getcwd(), path)
    if kind == 'home':
        return os.path.join(os.path.expanduser('~'), path)
    return path


def list_root(spec, only_invocable, items):
    root = resolve_root_path(spec)
    if not root or not os.path.isdir(root):
        return
    try:
        names = sorted(os.listdir(root))
    except OSError:
        return
    for name in names:
        folder = os.path.join(root, name)
        if name.startswith('.') or not os.path.isdir(folder):
            continue
        markdown = find_skill_markdown_path(folder, name)
        if markdown is None:
            continue
        try:
            with open(markdown, encoding='utf-8', errors='replace') as handle:
                text = handle.read()
        except OSError:
            continue
        manifest = parse_manifest(text)
        if only_invocable and manifest['userInvocable'] is False:
            continue
        label = utf8_name(name)
        path = utf8_name(os.path.realpath(folder))
        if label is None or path is None:
            continue
        skill_name = (manifest['name'] or label).strip(WS) or label
        description = manifest['description'] or extract_summary(text)
        items.append({
            'name': skill_name,
            'displayName': None,
            'description': description,
            'path': path,
            'scope': spec.get('scope'),
            'source': spec.get('source'),
        })


def main():
    try:
        specs = json.loads(sys.argv[1] if len(sys.argv) > 1 else '[]')
    except ValueError:
        specs = []
    if not isinstance(specs, list):
        specs = []
    only_invocable = ascii_lower((sys.argv[2] if len(sys.argv) > 2 else 'true').strip(WS)) == 'true'
    items = []
    for spec in specs:
        if isinstance(spec, dict):
            list_root(spec, only_invocable, items)
    print(json.dumps(items))


main()
)PY";

}  // namespace

// The view refers to a string literal, so it stays valid for the whole run of the program and
// callers need not copy it.
std::string_view skill_listing_script() { return kScript; }

// Problems on the host are mostly absorbed by the script: a root that is not a folder, a spec that
// is not an object or a Markdown file that cannot be opened is skipped, and the rest is still
// listed. An error here thus means that the helper run failed or its output did not decode, while
// a host without skills gives an empty list.
Expected<std::vector<CliSkillItem>> list_cli_skills(const process::WorkspaceTarget& target,
                                                    const std::vector<SkillRootSpec>& roots) {
  // The roots travel as one JSON argument and are resolved on the target: kind "home" with path
  // ".codex/skills" becomes that folder under the home directory there, "workspace" is joined to
  // the script's working directory, and other kinds use the path as given. The "true" makes the
  // script leave out skills whose front matter says they are not user-invocable; a missing or
  // unknown word keeps the skill.
  auto printed = process::run_workspace_python_helper(target, std::string(kScript),
                                                      {records::to_json_compact(roots), "true"});
  if (!printed) return Error{printed.error()};
  // The script prints through json.dumps, which escapes non-ASCII characters by default, so names
  // in other alphabets do not depend on the output encoding of the host.
  auto items = deserialize_cli_skill_item_list_from_value(*printed);
  // The prefix tells a decoding failure apart from a failed run, whose error is returned unchanged
  // above.
  if (!items) return Error{"Failed to decode remote CLI skills: " + items.error()};
  // The script appends items root by root and does not look for duplicates, so this step is
  // needed; it is the same one scan_skill_roots ends with.
  return dedupe_and_sort_skills(std::move(*items));
}

}  // namespace quarrow::catalog
