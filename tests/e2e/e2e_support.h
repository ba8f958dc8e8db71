#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modfix::e2e {

// What one run of the program left on the console.
struct ProgramRun {
    std::vector<std::string> output;        // standard output split at LF, the run time masked
    std::string error;                      // standard error as it came
    int status = -1;                        // exit status
    std::vector<std::string> report_paths;  // the paths that "The whole report is in:" lines named, in order
    bool timed_out = false;                 // killed after run_time_limit: the run hung
};

// How long a run may take before it is killed as hung, so that a run that
// waits on a pipe fails its case instead of stopping the suite.
inline constexpr int run_time_limit_seconds = 30;

// The largest file a run may write, so that a run that copies an endless
// device fails its case instead of filling the disk.
inline constexpr unsigned long run_file_size_limit = 256UL * 1024 * 1024;

// Runs the program under test in `folder` with `input` as its standard input
// (none: standard input is empty) and `arguments`. The program is the one
// this suite was built with, or MODFIX_E2E_PROGRAM, started through
// MODFIX_E2E_RUNNER (for instance "wine") when that is set.
ProgramRun run_program(const std::filesystem::path& folder, const std::optional<std::string>& input,
                       const std::vector<std::string>& arguments = {});

// How run_program_with() starts the program, beyond run_program().
struct RunOptions {
    std::vector<std::string> arguments;
    std::vector<std::string> wrapper;  // a command that starts the program, such as strace with its options
    bool closed_output = false;        // standard output is a pipe whose reader has already gone
    std::optional<std::filesystem::path> input_file;  // standard input from this file instead
};

// Runs the program under test as run_program() does, with `options`.
ProgramRun run_program_with(const std::filesystem::path& folder, const std::optional<std::string>& input,
                            const RunOptions& options);

// True when the real program can be traced with strace here (a Linux program,
// strace installed, tracing allowed); otherwise `why` says what is missing.
bool can_trace(std::string& why);

// Runs the program as run_program_with() does, under strace tracing the
// system calls `calls` (a strace list, such as "renameat,linkat"); returns
// the lines that strace wrote, one call each. Needs can_trace().
std::vector<std::string> traced_calls(const std::filesystem::path& folder, const std::optional<std::string>& input,
                                      const std::string& calls, RunOptions options = {});

// How many of `trace` rename a file over `path` (rename, renameat, renameat2),
// named whole or relative to the working folder `folder`.
std::size_t renames_onto(const std::vector<std::string>& trace, const std::filesystem::path& folder,
                         const std::filesystem::path& path);

// The program under test started in the background in `folder`, with a pipe
// for standard input that stays open until finish() or kill().
class BackgroundRun {
public:
    BackgroundRun(const std::filesystem::path& folder, const std::vector<std::string>& arguments);

    // Another program, `command` (through MODFIX_E2E_RUNNER as the program
    // under test is), started in the background in `folder`.
    static BackgroundRun other_program(const std::filesystem::path& folder, const std::vector<std::string>& command);
    BackgroundRun(BackgroundRun&& other) noexcept;
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;
    ~BackgroundRun();

    // Waits until standard output ends with `text` (at most 60 s); false when
    // it didn't.
    bool wait_for_output(std::string_view text);

    // Writes `input`, closes standard input, waits for the end and returns the run.
    ProgramRun finish(std::string_view input);

    // Kills the program (SIGKILL) and waits for it.
    void kill();

private:
    BackgroundRun() = default;
    void start(const std::filesystem::path& folder, const std::vector<std::string>& command);

    std::filesystem::path scratch_;
    int input_ = -1;
    int child_ = -1;
};

// The helper that holds a file open without sharing it (Windows only):
// MODFIX_E2E_HOLD_FILE; empty when it isn't set.
std::filesystem::path hold_file_program();

// Every file, link and folder below `root` with what it holds: "{path}/" for
// a folder, "{path} -> {target}" for a link, "{path}: {content}" for a file.
// Sorted; for comparing whole trees.
std::vector<std::string> tree_contents(const std::filesystem::path& root);

// Copies the tree at `from` to `to` (links copied as links).
void copy_tree(const std::filesystem::path& from, const std::filesystem::path& to);
// As run_program(), with standard input read from the file at `input_file`
// (such as /dev/zero).
ProgramRun run_program_reading(const std::filesystem::path& folder, const std::filesystem::path& input_file,
                               const std::vector<std::string>& arguments = {});

// Runs a copy of the program placed alone in `program_folder`, so that no
// texture archive lies beside it.
ProgramRun run_program_copy(const std::filesystem::path& program_folder, const std::filesystem::path& folder,
                            const std::optional<std::string>& input);

// The program under test is a Windows program.
bool windows_program();

// The path as the program under test shows it in messages.
std::string shown(const std::filesystem::path& path);

// `text` with its LF line breaks as the program under test writes them.
std::string written_text(std::string_view text);

// The line that tells where the report file is, as ProgramRun shows it: the
// path itself is kept in ProgramRun::report_paths.
inline constexpr std::string_view report_line = "The whole report is in: {report file}";

// How the INI files of a default-mode run ended.
struct IniGroups {
    std::size_t fixed = 0;
    std::size_t unchanged = 0;
    std::size_t not_fixed = 0;
    std::size_t skipped = 0;
};

// The groups of the INI files that `body`, a default-mode transcript's lines
// from "Processing INI file:" on, tells of: a file with an error pair or left
// waiting for its buffers is not fixed, then one that was saved is fixed,
// then one without Meshes is skipped; the rest had nothing to change.
IniGroups ini_groups_of(const std::vector<std::string>& body);

// The description that `body` gives after the first error heading that names
// the file of `file` ("Error ... file: {name}").
std::string first_error_description(const std::vector<std::string>& body, const std::filesystem::path& file);

// The transcript of a default-mode run: discovery lines, `body`, summary
// with the groups that `body` tells of, and the list of `failed` with the
// descriptions from `body`.
std::vector<std::string> default_transcript(std::size_t found, const std::vector<std::string>& body,
                                            std::size_t processed,
                                            const std::vector<std::filesystem::path>& failed = {});

// The summary, the default mode's `groups` line, the list of the files with
// errors (`failed`, each with the description that `body` gave it), the
// report line and the final prompt that end every run.
std::vector<std::string> summary_lines(std::size_t found, std::size_t processed,
                                       const std::vector<std::filesystem::path>& failed = {},
                                       const std::vector<std::string>& body = {},
                                       const std::optional<IniGroups>& groups = std::nullopt);

// The forced mode's guard before it remaps `buffers` blend buffers in
// `folders` folders below `folder` with `character`'s table: the line after
// the menu's prompt, and the guard's own prompt.
std::vector<std::string> guard_lines(std::size_t buffers, std::size_t folders, const std::filesystem::path& folder,
                                     std::string_view character = "Lurenne");

// The separator line after each INI file.
std::string separator();

// The lines of the report file at `path`, masked as ProgramRun's output is;
// an empty list, and a test failure, when the file doesn't begin with the
// UTF-8 byte-order mark or has line breaks other than the platform's.
std::vector<std::string> report_file_lines(const std::filesystem::path& path);

// Writes `content` to `path`, creating missing folders.
void write_file(const std::filesystem::path& path, std::string_view content);

// The whole content of the file at `path`.
std::string read_file(const std::filesystem::path& path);

// Every file and folder below `root`, as sorted relative paths with "/"
// separators; folders end with "/".
std::vector<std::string> tree_listing(const std::filesystem::path& root);

// `records` as a blend buffer: each record gives four indices, and the
// weights are 10, 20, 30, 40 plus the record's position.
std::string blend_buffer(const std::vector<std::vector<int>>& records);

// The known content of the shipped texture `name`.
std::string shipped_texture(std::string_view name);

// A path of the build tree that holds the program under test.
std::filesystem::path program_path();

}  // namespace modfix::e2e
