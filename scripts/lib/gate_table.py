#!/usr/bin/env python3
"""The source gates as one table: each row a rule with its STRUCTURE.md section, the
files it reads and those it lets be (with why), what it refuses, what to do instead,
and the code it must refuse and let pass (run by app/tests/check_gates_test.py).

  gate_table.py [ROOT]   runs every rule over ROOT's tracked and new files;
                         exits 1 when one refuses.

Rules read the code with comments and the insides of literals blanked
(source_text.py), so a name in a comment or a message is no call; a rule about
a message reads the literal itself.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from gate_kit import (  # noqa: E402
    Apart,
    BodyNeeds,
    Check,
    Forbid,
    Hit,
    Needs,
    SameCount,
    call_spans,
    listed_files,
    run_table,
)
import timed_bounds  # noqa: E402

NATIVE = "app/src/**/*.{cpp,hpp}"
NATIVE_CPP = "app/src/**/*.cpp"
CLI_AREAS = [f"app/src/{area}/**/*.{{cpp,hpp}}" for area in
             ("runtimes", "turns", "orchestration", "automation", "catalog", "history", "providers")]
PY_HELPERS = "app/src/**/*.py"

# What Quarrow's own files may remove: temporary files, its own records, its sockets.
OWN_FILES = {
    "app/src/platform/trash.cpp": "the trash itself",
    "app/src/platform/atomic_file.cpp": "its own temporary file",
    "app/src/platform/beneath_root.cpp": "its own temporary file beside a save",
    "app/src/process/ssh_command.cpp": "its askpass and control files",
    "app/src/process/no_hooks_folder.cpp": "its own empty hooks folder, made again",
    "app/src/process/scripts/host_trash.py": "the trash on a host",
    "app/src/process/scripts/host_run.py": "its own records of the runs on a host",
    "app/src/shell/updater/self_updater.cpp": "the download it verified",
    "app/src/shell/show_request.cpp": "its own channel",
    "app/src/shell/launch_file.cpp": "its own launch key file",
    "app/src/shell/folder_owner.cpp": "its own command socket",
    "app/src/runtimes/silent_cli.cpp": "its own prompt file",
    "app/src/chat/generated_images.cpp": "an image it failed to finish",
    "app/src/turns/save_text_to_downloads.cpp": "a file it failed to finish",
    "app/src/core/startup.cpp": "its own links and set-aside copies",
    "app/src/git/scripts/git_discard.py": "what a discard moved to the trash first",
    "app/src/workspace/scripts/save_workspace_file.py": "its own temporary file beside a save",
}


def notice_language(src):
    """A start-up notice of Quarrow's own is in the page's language: the texts written in
    the call are Chinese (a CLI's, git's or a file's words inside it stay as given). A
    notice passed in as a value is judged where its text is written."""
    found = []
    for start, end in call_spans(src, "add_startup_notice"):
        texts = [s for s in src.strings_in(start, end) if re.search(r"[A-Za-z]{2}|[\u4e00-\u9fff]", s)]
        if texts and not any(re.search(r"[\u4e00-\u9fff]", s) for s in texts):
            line = src.line_of(start)
            found.append(Hit(line, src.line_text(line)))
    return found


QUEUED_MESSAGES = re.compile(r"(?i)string|char|byte|uint8_t|json|frame|chunk|line|message|event|payload|buffer")


def message_queues(src):
    """A queue of texts or bytes (messages for a reader) outside MessageQueue."""
    found = []
    for m in re.finditer(r"\b(?:std::(?:deque|queue|list|priority_queue)|boost::(?:lockfree::\w+|circular_buffer))\s*<", src.code):
        depth, i = 0, m.end() - 1
        while i < len(src.code):
            depth += {"<": 1, ">": -1}.get(src.code[i], 0)
            if depth == 0:
                break
            i += 1
        if QUEUED_MESSAGES.search(src.code[m.end() : i]):
            line = src.line_of(m.start())
            found.append(Hit(line, src.line_text(line)))
    return found


def timed_verdicts(src):
    return [Hit(line, text) for line, text in timed_bounds.refused(src.path, src.text)]


def measured_against_measured(src):
    return [Hit(line, text) for line, text in timed_bounds.measured_pairs(src.path, src.code)]


# A section number in a comment: one or two digits, a dot, three digits; a quantity
# ("2.500 s", "1.250 MiB") is no section.
UNIT = r"\s?(?:ns|us|µs|ms|s|min|h|x|%|[KMGT]i?B|B|bytes?|seconds?|lines?|rows?|files?)\b"
SECTION_NUMBER = re.compile(r"(//|/\*|^\s*\*|#).*(^|[^0-9:.])[0-9]{1,2}\.[0-9]{3}(?![0-9+:.])(?!" + UNIT + ")")
# Character classes keep this file from matching its own patterns.
DESIGN_NAMES = r"[Ss][p]ecification|p[i]ece-[0-9]+|\bP[a]rt [0-9]+\.[0-9]+"


def section_numbers(src):
    return [
        Hit(i + 1, line)
        for i, line in enumerate(src.text.splitlines())
        if re.search(r"[0-9]\.[0-9]{3}", line) and SECTION_NUMBER.search(line)
    ]


def named_design(src):
    return [Hit(i + 1, line) for i, line in enumerate(src.text.splitlines()) if re.search(DESIGN_NAMES, line)]


def design_file_name(src):
    return [Hit(0, src.path)] if re.search(r"(?i)[s]pecification|p[i]ece|p[a]rt[-_ ]?[0-9]", src.path) else []


TABLE = [
    # == signals
    Forbid(
        "signals",
        "signal a started process through its ProcessHandle (kill_tree, signal_tree), never by its id",
        files=[NATIVE, "app/main/**/*.{cpp,hpp}", "app/tools/**/*.{cpp,hpp}"],
        exempt={
            "app/src/process/child_process.cpp": "the handle, which holds the process's pidfd or group",
            "app/src/process/process_tree.cpp": "the tree walk the handle uses",
            "app/src/shell/show_request.cpp": "asks another running Quarrow, which no handle here owns",
        },
        # The call, its address or any other use of the name but a member's.
        pattern=r"(?<![.>])(?<!\w::)\b(?:kill|killpg|tgkill|tkill|sigqueue|pidfd_send_signal)\b"
        r"|\b(?:SYS|__NR)_(?:kill|tgkill|tkill|pidfd_send_signal|rt_sigqueueinfo|rt_tgsigqueueinfo)\b",
        refuses=[
            ("app/src/turns/stop.cpp", "::kill(pid, SIGTERM);"),
            ("app/src/turns/stop.cpp", "const auto send = &::kill;\nsend(pid, SIGKILL);"),
            ("app/src/turns/stop.cpp", "std::function<int(pid_t, int)> send = kill;"),
            ("app/src/automation/x.cpp", "killpg(group, SIGKILL);"),
            ("app/src/automation/x.cpp", "::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);"),
            ("app/main/x.cpp", "sigqueue(pid, SIGUSR1, value);"),
        ],
        passes=[
            ("app/src/turns/stop.cpp", "handle->kill_tree();\nchild.signal_tree(SIGTERM);"),
            ("app/src/turns/stop.cpp", "// ::kill(pid) would reach a reused id\nrunning->kill();"),
            ("app/src/process/child_process.cpp", "if (!reaped_) ::kill(-pid_, sig);"),
        ],
    ),
    Needs(
        "signals",
        "{path} starts a child without end_tree_with_leader",
        files=[f"app/src/{a}/**/*.cpp" for a in ("runtimes", "turns", "automation", "orchestration")],
        when=r"\bspawn_child\s*\(",
        needs=r"\bend_tree_with_leader\s*\(",
        refuses=[("app/src/turns/x.cpp", "auto child = process::spawn_child(spec);")],
        passes=[
            ("app/src/turns/x.cpp", "auto child = spawn_child(spec);\nprocess::end_tree_with_leader(child->process);"),
            ("app/src/turns/x.cpp", "// spawn_child( is the process layer's\nrun(spec);"),
        ],
    ),
    # == workspace writes
    Forbid(
        "workspace writes",
        "write workspace items through platform/beneath_root.hpp",
        files=["app/src/{workspace,git}/**/*.{cpp,hpp}"],
        exempt={"app/src/workspace/external_files.{cpp,hpp}": "files named by an absolute path lie below no root"},
        pattern=r"O_CREAT|O_WRONLY|O_RDWR|O_TRUNC|std::o?fstream|\bfopen\s*\("
        r"|(?<![.>])(?<!\w::)\b(?:rename|renameat2?|unlink|unlinkat|mkdir|mkdirat|rmdir|symlink|symlinkat|link|linkat|truncate|ftruncate)\s*\("
        r"|\b(?:fs|filesystem)::(?:remove|remove_all|rename|copy|copy_file|create_directory|create_directories|create_symlink|create_hard_link|resize_file)\b"
        r"|\b(?:write_file_atomically|replace_file_contents|move_to_trash)\s*\(",
        refuses=[
            ("app/src/workspace/x.cpp", "std::filesystem::rename(from, to);"),
            ("app/src/git/x.cpp", "::renameat(dir, a.c_str(), dir, b.c_str());"),
            ("app/src/workspace/x.cpp", "std::ofstream out(path);"),
            ("app/src/workspace/x.cpp", "int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);"),
        ],
        passes=[
            ("app/src/workspace/x.cpp", "// a rename( here would follow a folder swapped for a link\nheld->rename_beneath(a, b);"),
            ("app/src/workspace/x.cpp", 'const std::string hint = "rename(a, b) failed";'),
            ("app/src/workspace/external_files.cpp", "std::ofstream out(path);"),
        ],
    ),
    # == outside JSON
    Forbid(
        "outside JSON",
        "read JSON with records::parse_json_text / read_json_text (or parse_log_json in history)",
        files=[NATIVE, "app/main/**/*.{cpp,hpp}"],
        # nlohmann's readers under any of its names (json, ordered_json, basic_json<...>, an
        # alias with json in it) and its literal, which reads at run time.
        pattern=r"(?i)\b\w*(?:json|nlohmann)\w*(?:\s*<[^;(){}]*>)?\s*::\s*(?:parse|accept|sax_parse|from_cbor|from_msgpack|from_ubjson|from_bson|from_bjdata)\b"
        r'|"_json\b',
        exempt={"app/src/history/internal/log_reading.cpp": "parse_log_json itself"},
        refuses=[
            ("app/src/runtimes/x.cpp", "auto v = nlohmann::json::parse(line);"),
            ("app/src/runtimes/x.cpp", "auto v = nlohmann::ordered_json::parse(line, nullptr, false);"),
            ("app/src/runtimes/x.cpp", "auto v = nlohmann::basic_json<>::parse(line);"),
            ("app/src/runtimes/x.cpp", "using Json = nlohmann::json;\nconst bool ok = Json::accept(text);"),
            ("app/src/runtimes/x.cpp", 'const auto v = R"({"a": 1})"_json;'),
        ],
        passes=[
            ("app/src/runtimes/x.cpp", "auto v = records::parse_json_text(line);"),
            ("app/src/runtimes/x.cpp", "// not nlohmann::json::parse: it refuses a lone surrogate\nauto v = records::read_json_text(line);"),
            ("app/src/runtimes/x.cpp", 'const char* why = "json::parse failed";'),
        ],
    ),
    Apart(
        "outside JSON",
        "read JSON with records::parse_json_text / read_json_text, not by a stream's >>",
        files=[NATIVE, "app/main/**/*.{cpp,hpp}"],
        # nlohmann reads a stream into a value with >> (or its operator>>), which throws on a
        # lone surrogate as its parse does: a statement, or a condition, that starts with one.
        one=r"\bnlohmann\b|\b\w*[Jj]son\b",
        other=r"^\s*[\w.]+(?:->\w+)*\s*>>\s*[A-Za-z_]|\b(?:if|while)\s*\(\s*[\w.]+\s*>>\s*[A-Za-z_]|\boperator\s*>>",
        refuses=[
            ("app/src/core/x.cpp", "records::Json json;\nstd::ifstream in(path);\nin >> json;"),
            ("app/src/core/x.cpp", "nlohmann::json doc;\nwhile (stream >> doc) rows.push_back(doc);"),
            ("app/src/core/x.cpp", "using Json = nlohmann::json;\nnlohmann::operator>>(in, doc);"),
        ],
        passes=[
            ("app/src/core/x.cpp", "Expected<std::optional<Json>> read_message(Reader& reader);"),
            ("app/src/core/x.cpp", "records::Json v = records::read_json_text(text);\nout += static_cast<char>((bits >> count) & 0xFF);"),
        ],
    ),
    Apart(
        "outside JSON",
        "parse CLI logs with parse_log_json",
        files=[NATIVE, "app/main/**/*.{cpp,hpp}"],
        exempt={"app/src/history/internal/log_reading.cpp": "parse_log_json itself"},
        one=r"\bsimdjson\b|\bJsonLines\b|\bdom::parser\b",
        other=r"\.(?:parse|parse_many|parse_into_document|iterate|iterate_many|load_many)\s*\(|\.load\s*\(\s*(?!\)|std::memory_order)",
        refuses=[
            ("app/src/history/x.cpp", "simdjson::dom::parser p;\nauto doc = p.parse(text);"),
            ("app/src/history/x.cpp", "simdjson::ondemand::parser p;\nauto doc = p.iterate(padded);"),
            ("app/src/history/x.cpp", "simdjson::dom::parser p;\nauto docs = p.load_many(path);"),
        ],
        passes=[
            ("app/src/history/x.cpp", "simdjson::dom::parser p;\nif (!parse_log_json(p, text, false, doc)) return;"),
            ("app/src/history/x.cpp", "simdjson::dom::element e;\nconst auto n = count_.load(std::memory_order_relaxed);"),
            ("app/src/history/internal/log_reading.cpp", "simdjson::dom::parser p;\np.parse(text);"),
        ],
    ),
    # == bounded queues and reads
    Check(
        "bounded queues and reads",
        "queue messages for a reader in MessageQueue (platform/message_queue.hpp), with its bound",
        files=[NATIVE],
        exempt={
            "app/src/platform/message_queue.hpp": "MessageQueue itself",
            "app/src/process/failure_headline.cpp": "the last lines of one text, cut to their count",
        },
        test=message_queues,
        refuses=[
            ("app/src/shell/x.cpp", "std::deque<std::string> frames_;"),
            ("app/src/shell/x.cpp", "std::deque<std::vector<char>> pending_;"),
            ("app/src/process/x.hpp", "std::queue<nlohmann::json> events;"),
            ("app/src/shell/x.cpp", "std::list<std::pair<int, std::string>> out;"),
        ],
        passes=[
            ("app/src/platform/worker_pool.cpp", "std::deque<std::function<void()>> queue;"),
            ("app/src/git/x.cpp", "PoisonMutex<std::deque<Entry>> entries_;  // the most recently used first"),
            ("app/src/shell/x.cpp", "MessageQueue frames_{kFrameBound};"),
        ],
    ),
    Forbid(
        "bounded queues and reads",
        "read files with a bound (platform/outside_file.hpp) or stream them in pieces",
        files=[NATIVE],
        pattern=r"\brdbuf\s*\(\s*\)",
        refuses=[("app/src/core/x.cpp", "buffer << in.rdbuf();")],
        passes=[("app/src/core/x.cpp", "// never in.rdbuf(): a file may be a pipe\nauto text = read_outside_file(path, kBound);")],
    ),
    # == stream saves (the page's side is the lint's: web/lint/pageGates.js)
    Forbid(
        "stream saves",
        "a reply's progress or end is stored outside the turn's recorder (app/src/turns/turn_recorder.cpp)",
        files=[NATIVE],
        exempt={
            "app/src/turns/turn_recorder.{cpp,hpp}": "the recorder",
            "app/src/turns/reply_progress.{cpp,hpp}": "the recorder's progress writes",
            "app/src/storage/message_store.{cpp,hpp}": "the store's own functions",
            "app/src/storage/task_kernel.{cpp,hpp}": "the kernel the recorder feeds",
            "app/src/storage/kernel_ingestion.{cpp,hpp}": "the kernel the recorder feeds",
            "app/src/automation/run_chat_records.{cpp,hpp}": "an automation round's own reply",
            "app/src/commands/internal/app_state_rows.cpp": "the commands' rows, which the page no longer calls",
        },
        pattern=r"\b(?:update_chat_message_stream|append_chat_message_stream|finalize_chat_message)\b(?!\s*[\"'])",
        refuses=[
            ("app/src/commands/x.cpp", "storage::update_chat_message_stream(store, request);"),
            ("app/src/commands/x.cpp", "const auto save = &storage::finalize_chat_message;"),
        ],
        passes=[
            ("app/src/turns/turn_recorder.cpp", "storage::finalize_chat_message(store, done);"),
            ("app/src/commands/x.cpp", "// finalize_chat_message is the recorder's\nrecord_turn(turn);"),
        ],
    ),
    # == model choices
    Forbid(
        "model choices",
        "read a CLI's model through core::chosen_model",
        files=[NATIVE],
        exempt={"app/src/core/model_choice.cpp": "chosen_model itself"},
        pattern=r"\b(?:session|options|overrides|session_options|request_\.session_options)\.model\.(?:find|at|count|contains|begin|end)\(|entry\([a-z_.]*\.model,",
        refuses=[("app/src/runtimes/x.cpp", "auto it = session_options.model.find(cli);")],
        passes=[("app/src/runtimes/x.cpp", "const auto model = core::chosen_model(session_options, cli);")],
    ),
    # == a way back and the right folder
    Forbid(
        "a way back and the right folder",
        "removes a file without the trash: use move_to_trash",
        files=["app/src/**/*.{cpp,hpp,py}"],
        exempt=OWN_FILES,
        pattern=r"(?<![.>])(?<!\w::)(?<!\bvoid )\b(?:unlink|unlinkat|rmdir|remove)\s*\(|\b(?:fs|filesystem)::remove(?:_all)?\b"
        r"|\bshutil\.rmtree\b|\bos\.(?:unlink|remove|rmdir|removedirs)\b|\.(?:unlink|rmdir)\(\s*(?:missing_ok\s*=\s*\w+\s*)?\)",
        refuses=[
            ("app/src/workspace/x.cpp", "std::filesystem::remove_all(folder);"),
            ("app/src/git/x.cpp", "::unlinkat(dir, name.c_str(), 0);"),
            ("app/src/workspace/scripts/x.py", "shutil.rmtree(path)"),
            ("app/src/workspace/scripts/x.py", "pathlib.Path(name).unlink()"),
        ],
        passes=[
            ("app/src/workspace/x.cpp", "// never fs::remove: the user's files go to the trash\nmove_to_trash(path);"),
            ("app/src/platform/trash.cpp", "fs::remove_all(to, ignored);"),
            ("app/src/storage/x.hpp", "void remove(std::string_view kind, std::string_view id);"),
        ],
    ),
    Forbid(
        "a way back and the right folder",
        "enters a folder outside start_child: pass the folder to start_child",
        files=[NATIVE],
        exempt={"app/src/process/spawner.cpp": "start_child itself"},
        pattern=r"(?<![.>])(?<!\w::)\bf?chdir\s*\(|\bcurrent_path\s*\(\s*[^)\s]",
        refuses=[
            ("app/src/turns/x.cpp", "::chdir(folder.c_str());"),
            ("app/src/turns/x.cpp", "std::filesystem::current_path(folder);"),
        ],
        passes=[("app/src/turns/x.cpp", "const auto here = std::filesystem::current_path();")],
    ),
    # == one writer per data folder
    Forbid(
        "one writer per data folder",
        "take a data folder through shell::claim_data_folder",
        files=[NATIVE, "app/main/**/*.{cpp,hpp}", "app/tools/**/*.{cpp,hpp}"],
        exempt={
            "app/src/shell/folder_owner.cpp": "claim_data_folder itself",
            "app/src/platform/instance_lock.cpp": "the lock",
        },
        pattern=r"\bInstanceLock::acquire\b",
        refuses=[
            ("app/main/x.cpp", "auto lock = platform::InstanceLock::acquire(data_dir, kind);"),
            ("app/src/core/x.cpp", "const auto take = &InstanceLock::acquire;"),
        ],
        passes=[
            ("app/main/x.cpp", "auto owner = shell::claim_data_folder(data_dir, kind);"),
            ("app/main/x.cpp", "// not InstanceLock::acquire: the owner answers a later start\nauto owner = shell::claim_data_folder(d, k);"),
        ],
    ),
    Needs(
        "one writer per data folder",
        "{path} starts a core without claiming its data folder (shell::claim_data_folder)",
        files=["app/main/**/*.cpp", "app/tools/**/*.cpp"],
        when=r"\bstart_core(?:_or_exit)?\s*\(",
        needs=r"\bclaim_data_folder\s*\(",
        refuses=[("app/main/x.cpp", "auto core = start_core_or_exit(options);")],
        passes=[("app/main/x.cpp", "auto owner = shell::claim_data_folder(dir, kind);\nauto core = start_core_or_exit(options);")],
    ),
    # == stored work
    Forbid(
        "stored work",
        "write a message's blocks through encode_json_optional_blocks or logged_json",
        files=["app/src/storage/**/*.cpp"],
        pattern=r"\bto_json_compact\s*\(\s*(?:request|m|message|blocks|seed)\s*\)",
        refuses=[("app/src/storage/x.cpp", "row.blocks = records::to_json_compact(blocks);")],
        passes=[
            ("app/src/storage/x.cpp", "row.blocks = encode_json_optional_blocks(message.blocks);"),
            ("app/src/storage/x.cpp", "return records::to_json_compact(map);"),
        ],
    ),
    Forbid(
        "stored work",
        "a store answer is dropped: act on it (a turn's reply: turns/reply_records.hpp), or name the refusal with storage::logged_refusal",
        files=[NATIVE],
        exempt={"app/src/storage/**": "the store's own steps, which answer through the call they are part of"},
        pattern=r"(?:\(\s*void\s*\)|\bstatic_cast\s*<\s*void\s*>\s*\(|\bstd::ignore\s*=)\s*(?:\w+::)*"
        r"(?:storage::\w+|finalize_goal_round_message|append_workflow_log_message|load_or_create_goal_session"
        r"|save_automation_\w+|save_store|save_context_store|save_session_state)\s*\(",
        refuses=[
            ("app/src/turns/x.cpp", "(void)storage::finalize_chat_message(storage_, finalize);"),
            ("app/src/automation/x.cpp", "(void) quarrow::storage::append_message_seeds(context.storage, {seed});"),
            ("app/src/automation/x.cpp", "static_cast<void>(storage::record_task_snapshot(s, input));"),
            ("app/src/automation/x.cpp", "std::ignore = storage::delete_chat_session_by_tab(s, tab);"),
            ("app/src/automation/x.cpp", "(void)append_workflow_log_message(s, run, node, std::nullopt, text);"),
            ("app/src/automation/x.cpp", "(void)finalize_goal_round_message(s, goal, id, outcome);"),
            ("app/src/automation/x.cpp", "(void)save_automation_runs((*list)->runs);"),
            ("app/src/automation/x.cpp", "(void) save_store(kAutomationJobsFile, jobs);"),
            ("app/src/automation/x.cpp", "(void)core::save_session_state(copy);"),
            ("app/src/turns/x.cpp", "(void)core::save_context_store(**memory);"),
        ],
        passes=[
            ("app/src/turns/x.cpp", "if (auto done = storage::finalize_chat_message(s, f); !done) return done;"),
            ("app/src/turns/x.cpp", 'storage::logged_refusal("the snapshot", storage::record_task_snapshot(s, input));'),
            ("app/src/automation/x.cpp", 'storage::logged_refusal("the automation runs", save_automation_runs(runs));'),
            ("app/src/storage/x.cpp", "(void)stmt.take_repaired();"),
            ("app/src/turns/x.cpp", "(void)core::refresh_workspace_git_unlocked(state);"),
        ],
    ),
    Forbid(
        "stored work",
        "read a record file of the program's own through records::read_record_file",
        files=[NATIVE],
        exempt={
            "app/src/platform/atomic_file.{cpp,hpp}": "the reads read_record_file is made of",
            "app/src/records/record_file.hpp": "read_record_file itself",
            "app/src/catalog/version_cache.cpp": "a cache, rebuilt when it cannot be read",
        },
        pattern=r"\b(?:read_utf8_file|mark_unreadable)\b(?!\s*[\"'])",
        refuses=[("app/src/automation/x.cpp", "auto text = platform::read_utf8_file(path);")],
        passes=[("app/src/automation/x.cpp", "auto jobs = records::read_record_file<JobList>(path, notices);")],
    ),
    Forbid(
        "stored work",
        "change a job or workflow list through edit_list (automation/internal/list_commands.hpp), which keeps its versions and tells every page",
        files=[NATIVE],
        exempt={
            "app/src/automation/store_files.{cpp,hpp}": "the writes themselves",
            "app/src/automation/internal/definition_lists.hpp": "the lists edit_list writes through",
            "app/src/automation/automation_startup.cpp": "the lists as read, repaired before any page opens",
        },
        pattern=r"\bsave_automation_(?:jobs|workflows)\b",
        refuses=[
            ("app/src/automation/x.cpp", "if (auto saved = save_automation_jobs(items); !saved) return saved;"),
            ("app/src/automation/x.cpp", "cron_loop(part, save_automation_workflows, trigger);"),
        ],
        passes=[("app/src/automation/x.cpp", "return edit_list(store.part<AutomationJobList>(), kJobList, app, edit);")],
    ),
    Forbid(
        "stored work",
        "sum the CLIs' counts with add_saturating (platform/saturating_sum.hpp)",
        files=["app/src/history/**/*.cpp"],
        pattern=r"(?:\btokens|\bmodified_lines|\bpatch_lines|\bstat_lines|\.input|\.output|\.cached)\s*\+=",
        refuses=[
            ("app/src/history/x.cpp", "day.tokens += row.tokens;"),
            ("app/src/history/x.cpp", "total.input += usage.input;"),
        ],
        passes=[("app/src/history/x.cpp", "platform::add_saturating(day.tokens, row.tokens);")],
    ),
    # == program starts
    Forbid(
        "program starts",
        "start programs through app/src/process (run_to_completion with its bounds)",
        files=[NATIVE],
        exempt={
            "app/src/process/**": "the process layer",
            "app/src/platform/program_launch.cpp": "programs opened for the user",
            "app/src/shell/shell_app.cpp": "the relaunch in place of this program",
        },
        pattern=r"(?<![.>])(?<!\w::)\b(?:posix_spawnp?|fork|vfork|execv[pe]?|execl[pe]?|execvpe|fexecve|popen|system|clone3?|wordexp|pidfd_spawnp?)\s*\("
        r"|\b(?:std::system|g_spawn_\w+|g_subprocess_\w+|GSubprocess\w*|g_app_info_launch\w*|posix_spawn\w*|boost::process|bp::child)\b"
        r"|&\s*(?:::)?\b(?:fork|vfork|execv[pe]?|execl[pe]?|execvpe|popen|system)\b",
        refuses=[
            ("app/src/catalog/x.cpp", 'FILE* p = popen("which codex", "r");'),
            ("app/src/catalog/x.cpp", "g_spawn_command_line_async(line.c_str(), &error);"),
            ("app/src/shell/x.cpp", "std::system(command.c_str());"),
            ("app/src/shell/x.cpp", "if (::fork() == 0) ::execvp(argv[0], argv.data());"),
        ],
        passes=[
            ("app/src/catalog/x.cpp", "// no popen(: its shell reads the line\nauto out = process::run_to_completion(spec, bounds);"),
            ("app/src/catalog/x.cpp", "const auto& category = std::system_category();"),
            ("app/src/platform/program_launch.cpp", "posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);"),
        ],
    ),
    Forbid(
        "program starts",
        "a run to completion goes through run_to_completion and its bounds, not spawn_child",
        files=[NATIVE],
        exempt={
            "app/src/process/**": "the process layer",
            "app/src/runtimes/claude_turn.cpp": "a turn owns its long-lived CLI",
            "app/src/runtimes/gemini_turn.cpp": "a turn owns its long-lived CLI",
            "app/src/runtimes/internal/codex_app_server.cpp": "the app-server's owner",
        },
        pattern=r"\b(?:spawn_child|start_child)\b(?!\s*[\"'])",
        refuses=[
            ("app/src/catalog/x.cpp", "auto child = process::spawn_child(spec);"),
            ("app/src/catalog/x.cpp", "const auto start = &process::start_child;"),
        ],
        passes=[("app/src/runtimes/claude_turn.cpp", "auto child = process::spawn_child(spec);")],
    ),
    Needs(
        "program starts",
        "{path} starts a program whose tree does not end with its leader (ends_with_leader)",
        files=[NATIVE_CPP],
        exempt={
            "app/src/process/child_process.cpp": "the bounded runs, whose leader may be git",
            "app/src/process/streamed_run.cpp": "the bounded runs, whose leader may be git",
            "app/src/process/run_console.cpp": "the run console, which watches its own leader",
        },
        when=r"\bspawn_child\s*\(",
        needs=r"\bend_tree_with_leader\s*\(|\.ends_with_leader\s*=\s*true",
        refuses=[("app/src/runtimes/x.cpp", "auto child = process::spawn_child(spec);")],
        passes=[("app/src/runtimes/x.cpp", "spec.ends_with_leader = true;\nauto child = process::spawn_child(spec);")],
    ),
    BodyNeeds(
        "program starts",
        "run_program_output (a CLI's version and listing runs) must end its tree with its leader",
        files=["app/src/process/child_process.cpp"],
        function=r"^std::optional<ProgramOutput> run_program_output\b",
        needs=r"\bspec\.ends_with_leader\s*=\s*true",
        refuses=[
            ("app/src/process/child_process.cpp", "std::optional<ProgramOutput> run_program_output(const std::string& p) {\n  RunSpec spec;\n  return run(spec);\n}"),
            ("app/src/process/child_process.cpp", "std::optional<ProgramOutput> run_program_output(const std::string& p) {\n  // spec.ends_with_leader = true;\n  return run(spec);\n}"),
        ],
        passes=[("app/src/process/child_process.cpp", "std::optional<ProgramOutput> run_program_output(const std::string& p) {\n  RunSpec spec;\n  spec.ends_with_leader = true;\n  return run(spec);\n}")],
    ),
    Apart(
        "program starts",
        "{path}: run a program on a workspace target through run_on_workspace_target or the git runner",
        files=[NATIVE],
        exempt={
            "app/src/process/workspace_target.cpp": "run_on_workspace_target itself",
            "app/src/git/git_runner.cpp": "the git runner",
            "app/src/core/app_state_ops.cpp": "the state's branch probe, on this machine's folder alone",
            "app/src/process/ssh_test.cpp": "the connection test, within its own short limit",
            "app/src/process/remote_environment.cpp": "the host environment's probe, within its own limit",
            "app/src/process/git_command.cpp": "git's own read of a repository's filters, before the read it is for",
        },
        one=r"\b(?:build_target_command|git_command_on_target|build_ssh_command)\s*\(",
        other=r"\b(?:run_to_completion|run_with_input|run_streaming_stdout)\s*\(",
        refuses=[("app/src/workspace/x.cpp", "auto cmd = process::build_target_command(target, argv);\nauto out = process::run_to_completion(cmd, bounds);")],
        passes=[("app/src/workspace/x.cpp", "auto cmd = process::build_target_command(target, argv);\nauto out = process::run_on_workspace_target(target, cmd, bounds);")],
    ),
    Forbid(
        "program starts",
        "start a CLI on its workspace's target: process::resolve_run_target, then cli_command or run_cli_on_target",
        files=CLI_AREAS,
        pattern=r"\bbuild_target_command\s*\(|\b(?:Local|Remote)Target\s*\{|\bworking_directory\s*=",
        refuses=[
            ("app/src/automation/x.cpp", "process::LocalTarget{root}"),
            ("app/src/turns/x.cpp", "spec.working_directory = root;"),
        ],
        passes=[("app/src/turns/x.cpp", "const auto target = process::resolve_run_target(store, workspace_id);")],
    ),
    Needs(
        "program starts",
        "{path} starts a program whose command cli_command did not make: a CLI starts on its workspace's target",
        files=CLI_AREAS,
        exempt={
            "app/src/catalog/cli_detection.cpp": "detects this machine's own CLIs, for no workspace",
            "app/src/catalog/acp_capabilities.cpp": "asks this machine's own CLI for its help",
            "app/src/runtimes/internal/codex_app_server.cpp": "starts the command its callers made",
        },
        when=r"\b(?:spawn_child|run_with_input|run_captured_shell_command|run_to_completion|run_program_output|run_streaming_stdout|CodexAppServer::start)\s*\(",
        needs=r"\b(?:cli_command|run_cli_on_target)\s*\(",
        refuses=[("app/src/automation/x.cpp", "auto out = process::run_to_completion(spec, bounds);")],
        passes=[("app/src/automation/x.cpp", "spec.command = process::cli_command(target, argv);\nauto out = process::run_to_completion(spec, bounds);")],
    ),
    SameCount(
        "program starts",
        "{path}: give each run both a held cancel and ssh_failure",
        files=["app/src/process/workspace_target.cpp", "app/src/git/git_runner.cpp"],
        each=r"\bCancellableRun held\b",
        with_=r"\bssh_failure\(target,",
        counted="{each} runs hold a cancel, {with_} read ssh_failure",
        refuses=[("app/src/git/git_runner.cpp", "process::CancellableRun held(target, kinds);\nauto ran = run(spec);")],
        passes=[("app/src/git/git_runner.cpp", "process::CancellableRun held(target, kinds);\nif (auto why = process::ssh_failure(target, ran->exit_code, err)) return Error{*why};")],
    ),
    Forbid(
        "program starts",
        "run python3 on a target through run_python_helper, run_workspace_python_helper or run_python_on_target",
        files=[NATIVE],
        exempt={"app/src/process/workspace_target.cpp": "the helpers, which start with the page-path functions"},
        pattern=r'"python3"',
        within="nocomments",
        refuses=[("app/src/workspace/x.cpp", 'argv = {"python3", "-c", script};')],
        passes=[("app/src/workspace/x.cpp", "// not \"python3\" by hand\nauto out = run_workspace_python_helper(target, script, args);")],
    ),
    # == terminal output
    Forbid(
        "terminal output",
        "send a terminal's output with emit_pty_output, which keeps it for the next page",
        files=[NATIVE],
        exempt={
            "app/src/process/pty_session.{cpp,hpp}": "emit_pty_output itself",
            "app/src/commands/event_table.cpp": "the event's row",
        },
        pattern=r"\bkPtyOutputEvent\b",
        refuses=[("app/src/process/x.cpp", "sink->emit(kPtyOutputEvent, payload);")],
        passes=[("app/src/process/x.cpp", "// not kPtyOutputEvent by hand\nemit_pty_output(session, bytes);")],
    ),
    Forbid(
        "terminal output",
        "attach to a terminal with attachPtySession (lib/services/ptySessions.ts)",
        files=["web/src/**/*.{ts,tsx}"],
        exempt={
            "web/src/**/*.test.{ts,tsx}": "tests",
            "web/src/lib/services/ptySessions.ts": "attachPtySession itself",
            "web/src/lib/bridge/{desktop,contract.gen}.ts": "the bridge's declarations",
            "web/src/lib/fallback/{stateMembers,catalogMembers}.ts": "the fallback's answers",
        },
        pattern=r"\bonPtyOutput\b|\bensurePtySession\b",
        refuses=[("web/src/components/x.tsx", "const stop = await bridge.onPtyOutput(listener);")],
        passes=[("web/src/components/x.tsx", "const session = await attachPtySession(tabId, listener);")],
    ),
    # == stream pieces
    Forbid(
        "stream pieces",
        "a message's texts are read without its stream's pieces: read them through kStreamed... or the row's select_list",
        files=[NATIVE],
        exempt={"app/src/storage/internal/streamed_texts.{cpp,hpp}": "the pieces' owner"},
        pattern=r'SELECT[^"\n]*\b(?:raw_content|content|blocks_json)\b[^"\n]*FROM chat_messages',
        within="strings",
        refuses=[("app/src/storage/x.cpp", 'db.prepare("SELECT content FROM chat_messages WHERE id = ?");')],
        passes=[("app/src/storage/x.cpp", 'db.prepare("SELECT id FROM chat_messages WHERE tab = ?");')],
    ),
    Check(
        "stream pieces",
        "changes or removes message rows without their stream's pieces",
        files=[NATIVE],
        exempt={"app/src/storage/internal/streamed_texts.{cpp,hpp}": "the pieces' owner"},
        test=lambda src: [] if not re.search(
            r'UPDATE chat_messages SET[^"]*\b(?:raw_content|content|blocks_json|is_streaming)\b|DELETE FROM chat_messages',
            src.text) or re.search(r"\b(?:drop_stream_pieces(?:_of_tab)?|splice_streamed|write_streamed)\(", src.text)
        else [Hit(1, src.line_text(1))],
        refuses=[("app/src/storage/x.cpp", 'exec(db, "DELETE FROM chat_messages WHERE id = ?", id);')],
        passes=[("app/src/storage/x.cpp", 'drop_stream_pieces(db, id);\nexec(db, "DELETE FROM chat_messages WHERE id = ?", id);')],
    ),
    # == held trees
    Forbid(
        "held trees",
        "make a round's turn with HeldRoundTurn, which holds it under its run",
        files=["app/src/automation/**/*.{cpp,hpp}"],
        exempt={"app/src/automation/round_turns.cpp": "HeldRoundTurn itself"},
        pattern=r"\bmake_shared\s*<\s*(?:process::)?ActiveTurn\s*>",
        refuses=[("app/src/automation/x.cpp", "auto turn = std::make_shared<process::ActiveTurn>();")],
        passes=[("app/src/automation/x.cpp", "HeldRoundTurn turn(run_id, holders);")],
    ),
    # == sessions that go on
    Check(
        "sessions that go on",
        "resumes a CLI session without fresh_session_after for a refusal",
        files=[NATIVE_CPP],
        test=lambda src: [] if not re.search(r'"(?:thread/resume|session/load|--resume)"', src.text)
        or re.search(r"\bfresh_session_after\(", src.text) else [Hit(1, src.line_text(1))],
        refuses=[("app/src/runtimes/x.cpp", 'argv.push_back("--resume");\nargv.push_back(id);')],
        passes=[("app/src/runtimes/x.cpp", 'argv.push_back("--resume");\nif (refused) return fresh_session_after(refusal, turn);')],
    ),
    Forbid(
        "sessions that go on",
        "say that a session could not be resumed through fresh_session_after",
        files=[NATIVE],
        exempt={"app/src/runtimes/lost_session.cpp": "fresh_session_after itself"},
        pattern=r"无法恢复这个对话之前的会话",
        within="strings",
        refuses=[("app/src/runtimes/x.cpp", 'notice("无法恢复这个对话之前的会话，已新开一个。");')],
        passes=[("app/src/runtimes/x.cpp", "return fresh_session_after(refusal, turn);")],
    ),
    # == cuts of outside text
    Forbid(
        "cuts of outside text",
        "read a CLI's turn stream with OverlongLine::Cut (runtimes/internal/turn_text_bound.hpp)",
        files=["app/src/runtimes/**/*.{cpp,hpp}"],
        pattern=r"\bOverlongLine::Skip\b",
        refuses=[("app/src/runtimes/x.cpp", "reader.overlong = OverlongLine::Skip;")],
        passes=[("app/src/runtimes/x.cpp", "reader.overlong = OverlongLine::Cut;")],
    ),
    # == thread starts
    Forbid(
        "thread starts",
        "start a thread through thread_started (platform/thread_start.hpp), which words its failure",
        files=[NATIVE],
        exempt={"app/src/platform/thread_start.hpp": "thread_started itself"},
        # A thread the system could not make turned into an answer by hand.
        pattern=r"catch\s*\(\s*const\s+std::system_error\b[^)]*\)\s*\{\s*(?:\([^;]*;\s*)?return\s+(?:Error|make_error)\b",
        refuses=[
            ("app/src/turns/x.cpp", "try {\n  workers.start(run, std::move(job));\n} catch (const std::system_error&) {\n  return Error{kSpawnFailed};\n}"),
            ("app/src/process/x.cpp", "} catch (const std::system_error& e) {\n    return Error{e.what()};"),
            ("app/src/core/x.cpp", "} catch (const std::system_error&) {\n  (void)record_failed(state, why);\n  return Error{why};\n}"),
        ],
        passes=[
            ("app/src/turns/x.cpp", "auto started = thread_started([&] { workers.start(run, std::move(job)); });\nif (!started) return Error{started.error()};"),
            ("app/src/platform/x.cpp", "} catch (const std::system_error&) {\n  // Fewer threads only make the run slower.\n  if (workers.empty()) work(0);\n}"),
        ],
    ),
    Forbid(
        "thread starts",
        "word a thread that could not start with thread_start_failure (platform/thread_start.hpp)",
        files=[NATIVE],
        exempt={"app/src/platform/thread_start.hpp": "the wording itself"},
        pattern=r"(?i)failed to (?:spawn|start|create) (?:a )?thread",
        within="strings",
        refuses=[
            ("app/src/runtimes/x.cpp", 'constexpr const char* kSpawnFailed = "failed to spawn thread";'),
            ("app/src/automation/x.cpp", 'return Error{std::string("Failed to start a thread: ") + error.what()};'),
        ],
        passes=[
            ("app/src/automation/x.cpp", 'const std::string ending = thread_start_failure("the program is ending");'),
            ("app/src/turns/x.cpp", "// failed to spawn thread: said by thread_started\nreturn started;"),
        ],
    ),
    # == failure headlines
    Forbid(
        "failure headlines",
        "show a CLI's standard error through with_cli_stderr (runtimes/internal/cli_stderr.hpp)",
        files=[NATIVE_CPP],
        exempt={
            "app/src/runtimes/internal/cli_stderr.cpp": "with_cli_stderr itself",
            "app/src/runtimes/internal/turn_transcript.cpp": "a turn's transcript, raw on purpose",
            "app/src/runtimes/internal/claude_stream_events.cpp": "a tool's own output",
            "app/src/process/ssh_test.cpp": "ssh's reply",
        },
        # A label of standard error in any spelling: "stderr:", "Standard error: ", "STDERR =".
        pattern=r"(?i)(?:(?<![a-z])|(?<=\\[nrt]))(?:std[ _-]?err|standard[ _-]+error|error output)\s*[:=]",
        within="strings",
        refuses=[
            ("app/src/automation/x.cpp", 'return Error{"judge failed\\nstderr: " + err};'),
            ("app/src/automation/x.cpp", 'message += "Standard error: " + ran->stderr_text;'),
            ("app/src/orchestration/x.cpp", 'out += "STDERR = " + err;'),
        ],
        passes=[
            ("app/src/automation/x.cpp", "return Error{runtimes::with_cli_stderr(\"judge failed\", err)};"),
            ("app/src/process/x.cpp", 'payload["stream"] = "stderr";'),
            ("app/src/automation/x.cpp", "// stderr: folded by with_cli_stderr\nreturn Error{why};"),
        ],
    ),
    # == the page's language
    Check(
        "the page's language",
        "a notice of Quarrow's own that is not in the page's language",
        files=[NATIVE],
        exempt={"app/src/platform/startup_notices.{cpp,hpp}": "the notices' list itself"},
        test=notice_language,
        refuses=[
            ("app/src/core/x.cpp", 'add_startup_notice("The terminal store was repaired: " + name);'),
            ("app/src/core/x.cpp", '// 终端状态数据库已修复\nadd_startup_notice("Terminal store repaired.");'),
            ("app/src/core/x.cpp", 'add_startup_notice(\n    name +\n    " could not be read");  // 无法读取'),
        ],
        passes=[
            ("app/src/core/x.cpp", 'add_startup_notice(name_of(path) + " 无法读取，已原样另存为 " + name_of(moved) + "。");'),
            ("app/src/core/x.cpp", "const std::string notice = \"终端状态数据库已修复。\";\nadd_startup_notice(notice);"),
            ("app/src/core/x.cpp", 'add_startup_notice("终端状态数据库无法打开（" + why + "），已移至 " + moved + "。");'),
        ],
    ),
    # == paths from git
    Forbid(
        "paths from git",
        "decode git's output through run_git_output's forms, page_path or page_text (git/git_runner.hpp)",
        files=["app/src/git/**/*.{cpp,hpp}"],
        exempt={
            "app/src/git/git_runner.cpp": "the runner",
            "app/src/git/history_search.cpp": "streams log records, which name no file",
        },
        pattern=r"\b(?:decode_utf8_lossy|path_for_page)\b(?!\s*[\"'])",
        refuses=[("app/src/git/x.cpp", "row.path = platform::path_for_page(line);")],
        passes=[("app/src/git/x.cpp", "row.path = page_path(line);")],
    ),
    Forbid(
        "paths from git",
        "use the page-path functions every python helper starts with (process/scripts/page_paths.py)",
        files=["app/src/**/*.{py,cpp}"],
        exempt={"app/src/process/scripts/page_paths.py": "the page-path functions"},
        pattern=r"^[ \t]*def[ \t]+(?:as_text|from_page)\s*\(|^[ \t]*(?:as_text|from_page)\s*=\s*lambda\b",
        within="nocomments",
        refuses=[
            ("app/src/git/scripts/x.py", "def as_text(raw):\n    return raw.decode('utf-8', 'replace')"),
            ("app/src/git/scripts/x.py", "from_page = lambda name: name.encode()"),
        ],
        passes=[("app/src/git/scripts/x.py", "print(as_text(raw))")],
    ),
    Forbid(
        "paths from git",
        'split git\'s and the files\' text at "\\n" and match names as git writes them, as this machine does',
        files=[PY_HELPERS],
        pattern=r"\.splitlines\s*\(|\bshlex\b",
        refuses=[
            ("app/src/git/scripts/x.py", "for line in out.splitlines():\n    pass"),
            ("app/src/git/scripts/x.py", "import shlex"),
        ],
        passes=[("app/src/git/scripts/x.py", "# not splitlines(): it ends a line at a form feed\nfor line in out.split(b\"\\n\"):\n    pass")],
    ),
    # == timed verdicts
    Check(
        "timed verdicts",
        "bound it by half_of(<the limit it is told from>) or kVerdictWait",
        files=["app/tests/**/*.{cpp,hpp}", "web/src/**/*.{test,e2e}.{ts,tsx}", "web/e2e/**/*.{test,e2e}.{ts,tsx}"],
        test=timed_verdicts,
        refuses=[("app/tests/x_test.cpp", "EXPECT_LT(took, 10s);")],
        passes=[("app/tests/x_test.cpp", "EXPECT_LT(took, half_of(kIdleLimit));")],
    ),
    Check(
        "timed verdicts",
        "check what was done (bytes, lines, runs, memory) or bound it by half_of(<a limit>); "
        "a time held to another measured time is a benchmark's (app/bench, web/bench)",
        files=["app/tests/**/*.{cpp,hpp}", "web/src/**/*.{test,e2e}.{ts,tsx}", "web/e2e/**/*.{test,e2e}.{ts,tsx}"],
        test=measured_against_measured,
        refuses=[
            # A peer timed beside it, through a lambda that times it.
            ("app/tests/x_test.cpp",
             "const auto git_run = [&] { const auto start = Clock::now(); run(); return Clock::now() - start; };\n"
             "const auto bound = 3 * git_run() + std::chrono::seconds(5);\n"
             "const auto began = Clock::now();\nview();\nEXPECT_LT(Clock::now() - began, bound);"),
            # Half of a measured time is no limit.
            ("app/tests/x_test.cpp",
             "const auto sent = Clock::now();\nauto asked = Clock::now();\nconst auto took = Clock::now() - asked;\n"
             "EXPECT_LT(took, quarrow_test::half_of(31 * (asked - sent)));"),
            # A ratio of two measured times, against any number.
            ("app/tests/x_test.cpp",
             "auto timed = [](auto&& run) { const auto start = Clock::now(); auto out = run();\n"
             "  return std::pair{std::move(out), Clock::now() - start}; };\n"
             "auto [answer, took] = timed(view);\nauto [same, peer] = timed(git_count);\n"
             "EXPECT_LT(took / peer, 2.0);"),
            ("web/e2e/x.e2e.ts",
             "const began = Date.now();\nconst ours = Date.now() - began;\n"
             "const peerMs = await page.evaluate(() => { const s = performance.now(); return performance.now() - s; });\n"
             "expect(ours, 'ours').toBeLessThanOrEqual(2 * peerMs);"),
        ],
        passes=[
            ("app/tests/x_test.cpp",
             "const auto start = Clock::now();\nview();\n"
             "EXPECT_LT(Clock::now() - start, quarrow_test::half_of(process::kTargetRunDeadline));"),
            ("app/tests/x_test.cpp",
             "const auto give_up = 4 * quarrow::shell::kQuitLimit;\nconst auto asked = Clock::now();\n"
             "EXPECT_LT(Clock::now() - asked, quarrow_test::half_of(give_up));"),
            # A lower bound that the fixture's own wait sets.
            ("app/tests/x_test.cpp", "const auto began = Clock::now();\nEXPECT_GE(Clock::now() - began, kCancelGrace);"),
            ("web/e2e/x.e2e.ts", "const seen = Date.now();\nexpect(Date.now() - seen).toBeLessThan(halfOf(LINE_MS));"),
        ],
    ),
    # == paths the page names
    Forbid(
        "paths the page names",
        "resolve a page's path with resolve_workspace_path or resolve_workspace_folder",
        files=[NATIVE],
        exempt={"app/src/workspace/workspace_paths.{cpp,hpp}": "the resolver"},
        pattern=r"\b(?:clean_request_path|join_request_path)\b(?!\s*[\"'])",
        refuses=[("app/src/git/x.cpp", "const auto p = clean_request_path(path);")],
        passes=[("app/src/git/x.cpp", "const auto p = workspace::resolve_workspace_path(root, path);")],
    ),
    Forbid(
        "paths the page names",
        "open a resolved path through what was resolved (open_canonical_file, a held folder), not by its name",
        files=[NATIVE],
        exempt={"app/src/platform/**": "the layer that opens what it resolved"},
        pattern=r"\bFinalLink::refuse\b",
        refuses=[("app/src/workspace/x.cpp", "open_beneath(root, path, FinalLink::refuse);")],
        passes=[("app/src/platform/beneath_root.cpp", "open_beneath(root, path, FinalLink::refuse);")],
    ),
    Forbid(
        "paths the page names",
        "keep a listed name's blanks: test a path for emptiness, never act on a trimmed copy",
        files=["app/src/{workspace,git,chat,shell}/**/*.{cpp,hpp}"],
        pattern=r"(?:std::string|auto)[\s&]+[a-z_]+\s*=\s*(?:records::)?trim_unicode_whitespace\([a-z_.>-]*(?:path|source)\b",
        refuses=[("app/src/workspace/x.cpp", "const auto path = records::trim_unicode_whitespace(request.path);")],
        passes=[("app/src/workspace/x.cpp", "if (records::trim_unicode_whitespace(request.path).empty()) return Error{kEmpty};")],
    ),
    Forbid(
        "paths the page names",
        "resolve a helper's page path with held_item (process/scripts/held_folders.py)",
        files=["app/src/{workspace,git}/scripts/**/*.py"],
        pattern=r"normpath|\.strip\(\s*[\"']/[\"']\s*\)|argument\(1\)",
        within="nocomments",
        unless_line=r"held_(?:item|listing_folder)\(",
        refuses=[
            ("app/src/workspace/scripts/x.py", "path = os.path.normpath(sys.argv[2])"),
            ("app/src/workspace/scripts/x.py", "name = argument(1).strip('/')"),
        ],
        passes=[("app/src/workspace/scripts/x.py", "folder, name = held_item(root, argument(1))")],
    ),
    # == reads of a repository
    Forbid(
        "reads of a repository",
        "start git through process::git_command_on_target (or the git runner), which makes a read run no program of the repository",
        files=[NATIVE],
        exempt={"app/src/process/git_command.cpp": "the one maker of git's command"},
        pattern=r"\.program\s*=\s*\"git\"|\b(?:build_target_command|run_on_workspace_target|build_ssh_command)\s*\([^;]*\"git\"",
        within="nocomments",
        refuses=[
            ("app/src/git/x.cpp", 'spec.program = "git";'),
            ("app/src/workspace/x.cpp", 'auto out = process::run_on_workspace_target(target, "git", {"status"});'),
        ],
        passes=[("app/src/git/x.cpp", 'auto out = run_git_output(target, {"status", "--porcelain"});')],
    ),
    Forbid(
        "reads of a repository",
        "run git in a helper as [\"git\", *read_only(args)] (git/scripts/git_reads.py); only the discard's checkout runs as a shell would",
        files=[PY_HELPERS],
        exempt={
            "app/src/git/scripts/git_reads.py": "reads the filters a read empties, with git config",
            "app/src/workspace/scripts/workspace_script_prelude.py": (
                "asks rev-parse where the repository's exclude file is, which runs no hook, filter or index write"
            ),
        },
        pattern=r"[\[(]\s*b?[\"']git[\"']\s*,(?!\s*(?:\*read_only\(|[\"']checkout[\"']))",
        within="nocomments",
        refuses=[
            ("app/src/git/scripts/x.py", 'done = subprocess.run(["git", "status", "--porcelain"])'),
            ("app/src/workspace/scripts/x.py", "subprocess.run(('git', *args))"),
        ],
        passes=[
            ("app/src/git/scripts/x.py", 'done = subprocess.run(["git", *read_only(list(args))])'),
            ("app/src/git/scripts/x.py", 'ran = subprocess.run(["git", "checkout", "--", spec])'),
        ],
    ),
    # == wording
    Check(
        "wording",
        "name no design document, its file names or its section numbers",
        files=["**"],
        exempt={"**/package-lock.json": "npm's own", "app/tests/test-costs.txt": "ctest's own"},
        test=named_design,
        refuses=[("app/src/x.cpp", "// as the " + "spec" + "ification says")],
        passes=[("app/src/x.cpp", "// as the page says")],
    ),
    Check(
        "wording",
        "name no design document, its file names or its section numbers",
        files=["**"],
        exempt={"**/package-lock.json": "npm's own", "app/tests/test-costs.txt": "ctest's own"},
        test=section_numbers,
        refuses=[
            ("app/src/x.cpp", "// see 12." "101 for the rule"),
            ("scripts/x", "# as 3." "104 says"),
        ],
        passes=[
            ("app/src/x.cpp", "// waits 2.500 s before the kill"),
            ("app/src/x.cpp", "// 1.250 MiB at most"),
            ("app/src/x.cpp", "const double v = 12.101;"),
        ],
    ),
    Check(
        "wording",
        "name no design document, its file names or its section numbers",
        files=["**"],
        test=design_file_name,
        refuses=[("docs/p" + "iece-08.md", "")],
        passes=[("docs/notes.md", "")],
    ),
]


def main(root):
    root = os.path.abspath(root)
    os.chdir(root)
    files = [p for p in listed_files(root) if os.path.isfile(p)]

    def read(path):
        with open(path, "rb") as f:
            raw = f.read()
        # A binary file has no lines to read; its name still counts.
        return "" if b"\0" in raw[:8192] else raw.decode("utf-8", "replace")

    return 0 if run_table(TABLE, files, read, print) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.getcwd()))
