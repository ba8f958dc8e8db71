/*
 * Runs the program under test in a child process and builds what tests compare its results with. A
 * blocking run goes through run: it forks, start_child points the streams at a scratch folder and
 * executes the command, the parent waits under a time limit, and collect reads the scratch folder
 * and deletes it. BackgroundRun takes the same steps apart, so a test can act while the program
 * waits for input. Environment variables can replace the program and put a runner in front of it.
 * The other functions make and read file trees, and compose expected transcripts with the run time
 * masked.
 */
#include "e2e/e2e_support.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace modfix::e2e {

namespace fs = std::filesystem;

namespace {

// An unset variable and one set to nothing both give an empty string, so callers test for empty
// alone.
std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// Splits at line feeds and keeps what follows the last one, even when that is empty: "a\nb" gives
// {"a", "b"}, "a\n" gives {"a", ""} and empty text gives {""}. A prompt printed without a line
// break is therefore the last element.
std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t line_feed = text.find('\n', start);
        if (line_feed == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, line_feed - start));
        start = line_feed + 1;
    }
}

// "Processing took {digits}.{two digits} seconds"
bool is_run_time_line(const std::string& line)
{
    const std::string head = "Processing took ";
    const std::string tail = " seconds";
    // The 4 is the shortest number accepted, as in "0.05". This length check also keeps the
    // subtractions below from wrapping: the number has at least 4 characters, so the point's
    // place, size minus 3, is at least 1.
    if (line.size() < head.size() + 4 + tail.size() || line.compare(0, head.size(), head) != 0
        || line.compare(line.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    const std::string number = line.substr(head.size(), line.size() - head.size() - tail.size());
    const std::size_t point = number.size() - 3;
    if (number[point] != '.') {
        return false;
    }
    for (std::size_t i = 0; i < number.size(); ++i) {
        if (i != point && (number[i] < '0' || number[i] > '9')) {
            return false;
        }
    }
    return true;
}

// Replaces the two parts of a transcript that differ from run to run, the measured time and the
// report's path, with fixed text that summary_lines also produces. The paths cut out are appended
// to `report_paths`, so a test can still check them separately.
std::vector<std::string> mask_run_time(std::vector<std::string> lines, std::vector<std::string>& report_paths)
{
    const std::string report_head = "The whole report is in: ";
    for (std::string& line : lines) {
        if (is_run_time_line(line)) {
            line = "Processing took #.## seconds";
        } else if (line.starts_with(report_head)) {
            report_paths.push_back(line.substr(report_head.size()));
            line = report_line;
        }
    }
    return lines;
}

// Whether `entry` is a report file, which tree comparisons leave out.
bool is_report_file(const fs::directory_entry& entry)
{
    // A folder of that name isn't left out, so it still shows up in a comparison.
    return entry.path().filename() == "modfix-log.txt" && !entry.is_directory();
}

// The child's exit status, or nullopt when it was killed for taking longer
// than the limit.
std::optional<int> wait_within_limit(pid_t child)
{
    // The steady clock keeps the limit right when the system's time is changed during a run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run_time_limit_seconds);
    int status = 0;
    for (;;) {
        // WNOHANG makes this a poll, since a blocking wait couldn't notice the deadline. The value
        // handed back is the raw wait status, which collect takes apart.
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            return status;
        }
        if (done < 0 && errno != EINTR) {
            return -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            // SIGKILL can't be caught, so this blocking wait ends soon; it reaps the child, which
            // would otherwise stay as a zombie.
            waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Makes a new folder for one run's streams under the system's temporary folder, apart from the
// tree being tested, so that the captured output doesn't appear in tree comparisons. mkdtemp
// writes the final name over the X's, which is why it gets a modifiable string; the returned path
// is a copy that outlives that string.
fs::path make_scratch()
{
    std::string scratch_template = (fs::temp_directory_path() / "modfix-run-XXXXXX").string();
    const char* scratch_name = mkdtemp(scratch_template.data());
    if (scratch_name == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return scratch_name;
}

// Puts the command together from the outside in: wrapper, runner, program, arguments. The runner
// variable is split at white space with no regard for quotes, so a runner whose path contains a
// space can't be given.
std::vector<std::string> program_command(const fs::path& program, const RunOptions& options)
{
    std::vector<std::string> command = options.wrapper;
    std::istringstream runner(environment("MODFIX_E2E_RUNNER"));
    for (std::string word; runner >> word;) {
        command.push_back(word);
    }
    command.push_back(program.string());
    command.insert(command.end(), options.arguments.begin(), options.arguments.end());
    return command;
}

// In the child: standard input from `in`, output to the scratch folder (or
// to a pipe with no reader), the folder as the current one, then the program.
[[noreturn]] void start_child(std::vector<std::string> command, const fs::path& folder, int in, const fs::path& scratch,
                              bool closed_output, bool traced)
{
    // argv holds pointers into the strings of `command`, so the loop must go by reference and
    // `command` must stay alive until execvp. The closing null pointer marks the end of the list
    // for execvp.
    std::vector<char*> argv;
    for (std::string& word : command) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    int out = -1;
    if (closed_output) {
        int ends[2];
        if (pipe(ends) == 0) {
            // With the read end closed, the pipe has no reader, and the program's first write to
            // standard output fails with SIGPIPE or EPIPE.
            close(ends[0]);
            out = ends[1];
        }
    } else {
        out = open((scratch / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    const int err = open((scratch / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The streams are opened before chdir, so relative paths among them still mean the test's own
    // current folder. A failure in any of these steps ends the child with 127, the shell's status
    // for a command that can't be run; _exit skips the exit handlers and stream buffers copied
    // from the test process.
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0
        || chdir(folder.c_str()) != 0) {
        _exit(127);
    }
    if (traced) {
        // LeakSanitizer can't work under a tracer.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    }
    // A run that copies an endless device (a fault come back) is stopped at
    // this size rather than filling the disk.
    const rlimit file_size{run_file_size_limit, run_file_size_limit};
    // The limit survives execvp and so binds the program. A write past it raises SIGXFSZ, which
    // collect reports as 128 plus the signal's number unless the program handles it.
    setrlimit(RLIMIT_FSIZE, &file_size);
    execvp(argv[0], argv.data());
    _exit(127);
}

// Turns the scratch folder and the wait status into a result, then deletes the folder, so it can
// be called once per run. A timeout gives status -1 with timed_out set; a normal exit gives its
// own code; death by a signal gives 128 plus its number, so SIGPIPE, 13, becomes 141.
ProgramRun collect(const fs::path& scratch, const std::optional<int>& ended)
{
    ProgramRun result;
    std::error_code ignored;
    // A run with closed output makes no stdout file; its output then stays an empty list, not a
    // list with one empty line.
    if (fs::exists(scratch / "stdout", ignored)) {
        result.output = mask_run_time(split_lines(read_file(scratch / "stdout")), result.report_paths);
    }
    result.error = read_file(scratch / "stderr");
    result.timed_out = !ended;
    const int status = ended.value_or(0);
    result.status = !ended ? -1 : (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    fs::remove_all(scratch, ignored);
    return result;
}

// The one path shared by the blocking runs. Without `input` the program reads an empty file and
// meets the end of input at once; `options.input_file` takes precedence over `input`. A wrapper in
// the options also switches on the tracing setup in start_child.
ProgramRun run(const fs::path& program, const fs::path& folder, const std::optional<std::string>& input,
               const RunOptions& options)
{
    const fs::path scratch = make_scratch();
    write_file(scratch / "stdin", input.value_or(""));
    const fs::path input_path = options.input_file.value_or(scratch / "stdin");
    const std::vector<std::string> command = program_command(program, options);
    const pid_t child = fork();
    if (child == 0) {
        // This call doesn't return, so the child can't fall through into collect and go on as a
        // second test process. An input file that can't be opened arrives as -1 and is caught
        // there.
        start_child(command, folder, open(input_path.c_str(), O_RDONLY), scratch, options.closed_output,
                    !options.wrapper.empty());
    }
    return collect(scratch, wait_within_limit(child));
}

}  // namespace

fs::path program_path()
{
    const std::string chosen = environment("MODFIX_E2E_PROGRAM");
    // The chosen path is made absolute because the child changes its folder before it executes the
    // program; a relative one would then be looked up in the folder under test.
    return chosen.empty() ? fs::path(MODFIX_PROGRAM) : fs::absolute(fs::path(chosen));
}

ProgramRun run_program(const fs::path& folder, const std::optional<std::string>& input,
                       const std::vector<std::string>& arguments)
{
    RunOptions options;
    options.arguments = arguments;
    return run(program_path(), folder, input, options);
}

ProgramRun run_program_with(const fs::path& folder, const std::optional<std::string>& input, const RunOptions& options)
{
    return run(program_path(), folder, input, options);
}

bool can_trace(std::string& why)
{
    if (!environment("MODFIX_E2E_RUNNER").empty() || windows_program()) {
        why = "system calls of the Windows program can't be traced";
        return false;
    }
    // Traces a trivial command for real, since strace may be installed and still be denied
    // tracing, as in some containers. Its messages are discarded; the reason goes to the caller
    // through `why`.
    if (std::system("strace -f -qq -o /dev/null true >/dev/null 2>&1") != 0) {
        why = "strace is missing or may not trace here";
        return false;
    }
    return true;
}

// Runs the program under strace and returns the log's lines, one per reported call or event.
// `calls` is a strace filter such as "rename,renameat2". Any wrapper already in `options` is
// replaced, and -f includes child processes. The run's own result is dropped, and the log lies in
// a temporary folder that goes away on return.
std::vector<std::string> traced_calls(const fs::path& folder, const std::optional<std::string>& input,
                                      const std::string& calls, RunOptions options)
{
    const modfix::testing::TempFolder place;
    const fs::path log = place.path() / "trace.log";
    options.wrapper = {"strace", "-f", "-qq", "-o", log.string(), "-e", "trace=" + calls};
    run_program_with(folder, input, options);
    std::vector<std::string> lines;
    std::istringstream text(read_file(log));
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::size_t renames_onto(const std::vector<std::string>& trace, const fs::path& folder, const fs::path& path)
{
    // The quotes are part of the search text, so that "Mod.ini" matches neither "Mod.ini.bak" nor
    // "DISABLED Mod.ini". Both spellings are tried because the program may name a file by its
    // whole path or relative to its current folder.
    const std::string whole = "\"" + path.string() + "\"";
    const std::string relative = "\"" + path.lexically_relative(folder).string() + "\"";
    const std::array<std::string, 2> whole_or_relative = {whole, relative};
    return static_cast<std::size_t>(std::count_if(trace.begin(), trace.end(), [&](const std::string& line) {
        if (line.find("rename") == std::string::npos) {
            return false;
        }
        // The target is the last name of the call, never its first argument.
        const std::size_t after_first = line.find(", ");
        return std::any_of(whole_or_relative.begin(), whole_or_relative.end(), [&](const std::string& target) {
            const std::size_t at = line.rfind(target);
            return at != std::string::npos && at > after_first;
        });
    }));
}

// Returns right after the fork, when the program may not have printed anything yet;
// wait_for_output tells when it has reached a certain prompt.
BackgroundRun::BackgroundRun(const fs::path& folder, const std::vector<std::string>& arguments)
{
    RunOptions options;
    options.arguments = arguments;
    start(folder, program_command(program_path(), options));
}

// Starts a command other than the program under test, with the same runner in front. `command`
// must not be empty: its first element is the program and the rest are its arguments.
BackgroundRun BackgroundRun::other_program(const fs::path& folder, const std::vector<std::string>& command)
{
    RunOptions options;
    for (std::size_t i = 1; i < command.size(); ++i) {
        options.arguments.push_back(command[i]);
    }
    BackgroundRun run;
    run.start(folder, program_command(command.front(), options));
    return run;
}

// Takes over the child and the pipe. The source's values are reset to -1 because its destructor
// calls kill, which would otherwise end the child and close the pipe the new object now owns.
BackgroundRun::BackgroundRun(BackgroundRun&& other) noexcept
    : scratch_(std::move(other.scratch_)), input_(other.input_), child_(other.child_)
{
    other.input_ = -1;
    other.child_ = -1;
}

void BackgroundRun::start(const fs::path& folder, const std::vector<std::string>& command)
{
    scratch_ = make_scratch();
    int ends[2];
    if (pipe(ends) != 0) {
        throw std::runtime_error("pipe failed");
    }
    child_ = fork();
    if (child_ == 0) {
        // The child must drop its copy of the write end: while it held one, its standard input
        // would not reach an end when finish closes the parent's.
        close(ends[1]);
        start_child(command, folder, ends[0], scratch_, false, false);
    }
    // The parent keeps just the write end. With its read end closed, writing to a child that has
    // exited fails instead of filling a pipe that nobody reads.
    close(ends[0]);
    input_ = ends[1];
}

fs::path hold_file_program()
{
    return environment("MODFIX_E2E_HOLD_FILE");
}

BackgroundRun::~BackgroundRun()
{
    kill();
}

// Polls until the output so far ends with `text`, for up to 6000 waits of 10 ms, about a minute.
// It must be the end, not just some part, so `text` should be a prompt at which the program stops.
// The comparison uses the raw output, before the run time is masked. On false the child is left as
// it is, for finish or kill to deal with.
bool BackgroundRun::wait_for_output(std::string_view text)
{
    for (int waited = 0; waited < 6000; ++waited) {
        std::error_code ignored;
        if (fs::exists(scratch_ / "stdout", ignored)) {
            const std::string output = read_file(scratch_ / "stdout");
            if (output.size() >= text.size() && output.compare(output.size() - text.size(), text.size(), text) == 0) {
                return true;
            }
        }
        usleep(10000);
    }
    return false;
}

// Sends the last input, closes the pipe so the program sees the end of it, and waits under the
// usual time limit. If the write fails, child_ is still set, so the destructor ends the child and
// removes its scratch folder.
ProgramRun BackgroundRun::finish(std::string_view input)
{
    if (write(input_, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
        throw std::runtime_error("writing to the program failed");
    }
    close(input_);
    input_ = -1;
    const std::optional<int> ended = wait_within_limit(child_);
    // The child has been reaped and its number may be used again by the system, so a later kill
    // must not signal it.
    child_ = -1;
    return collect(scratch_, ended);
}

// Ends the child at once, without letting it clean up, and drops its output. Each part resets its
// member to -1, so a second call, or the destructor after finish, does nothing.
void BackgroundRun::kill()
{
    // The child is killed before the pipe is closed below; the other way round it could see the
    // end of its input and carry on working for a moment.
    if (child_ > 0) {
        ::kill(child_, SIGKILL);
        int status = 0;
        waitpid(child_, &status, 0);
        child_ = -1;
        std::error_code ignored;
        fs::remove_all(scratch_, ignored);
    }
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
}

// Lists the tree with each regular file's bytes, so two listings differ when a file's content
// changed, not just its name.
std::vector<std::string> tree_contents(const fs::path& root)
{
    std::vector<std::string> listing;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (is_report_file(entry)) {
            continue;
        }
        const std::string relative = fs::relative(entry.path(), root).generic_string();
        // Links are tested first because is_directory follows them: a link to a folder would
        // otherwise be listed as that folder.
        if (entry.is_symlink()) {
            listing.push_back(relative + " -> " + fs::read_symlink(entry.path()).generic_string());
        } else if (entry.is_directory()) {
            listing.push_back(relative + "/");
        } else {
            listing.push_back(relative + ": " + read_file(entry.path()));
        }
    }
    // The iterator's order is unspecified, so listings can be compared only once sorted.
    std::sort(listing.begin(), listing.end());
    return listing;
}

// Links are copied as links rather than as what they point to. fs::copy creates `to` itself but
// not its parents, which must exist.
void copy_tree(const fs::path& from, const fs::path& to)
{
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// Feeds standard input from an existing file, which may also be a device, instead of from text.
ProgramRun run_program_reading(const fs::path& folder, const fs::path& input_file,
                               const std::vector<std::string>& arguments)
{
    RunOptions options;
    options.arguments = arguments;
    options.input_file = input_file;
    return run(program_path(), folder, std::nullopt, options);
}

// Runs a copy of the program from `program_folder`, for behaviour that depends on where the
// program lies. The folder should be given as an absolute path, since the child changes to
// `folder` before it executes the copy. The copy stays there afterwards and is overwritten by the
// next call.
ProgramRun run_program_copy(const fs::path& program_folder, const fs::path& folder,
                            const std::optional<std::string>& input)
{
    fs::create_directories(program_folder);
    const fs::path copy = program_folder / program_path().filename();
    fs::copy_file(program_path(), copy, fs::copy_options::overwrite_existing);
    return run(copy, folder, input, RunOptions{});
}

// Goes by the program's file name, not by the platform the tests were built for, because a Windows
// program can be run here through a runner.
bool windows_program()
{
    const std::string name = program_path().filename().string();
    return name.size() > 4 && name.substr(name.size() - 4) == ".exe";
}

// Writes a path as the tested program prints it. For a Windows program the root is drive Z:, as
// Wine maps it by default, so /tmp/a/Mod.ini becomes Z:\tmp\a\Mod.ini.
std::string shown(const fs::path& path)
{
    if (!windows_program()) {
        return path.string();
    }
    std::string text = "Z:" + fs::absolute(path).lexically_normal().string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// Text as it looks after a text-mode write: on Windows each line feed gains a carriage return.
// Pass text with bare line feeds, as "\r\n" would become "\r\r\n".
std::string written_text(std::string_view text)
{
    if (!windows_program()) {
        return std::string(text);
    }
    std::string converted;
    for (const char c : text) {
        if (c == '\n') {
            converted.push_back('\r');
        }
        converted.push_back(c);
    }
    return converted;
}

std::vector<std::string> guard_lines(std::size_t buffers, std::size_t folders, const fs::path& folder,
                                     std::string_view character)
{
    // The question and the warning share one line because the prompt ends without a line break and
    // the answer, read from a file or pipe, isn't echoed into the output.
    return {"Select a character to remap: This remaps " + std::to_string(buffers) + " blend buffers in "
                + std::to_string(folders) + " folders below " + shown(folder) + " with the " + std::string(character)
                + " table. Remap a folder that holds mods of this character only.",
            "Type yes and press Enter to go on: "};
}

std::string separator()
{
    return std::string(70, '=');
}

// Builds the closing lines of a transcript. `body` is searched for the reason of each failed file,
// and the line of INI counts appears when `groups` is given. The last line has no line break in
// the real output, so split_lines also gives it as the last element.
std::vector<std::string> summary_lines(std::size_t found, std::size_t processed, const std::vector<fs::path>& failed,
                                       const std::vector<std::string>& body, const std::optional<IniGroups>& groups)
{
    std::vector<std::string> lines = {"", "Processing took #.## seconds", "Total files found: " + std::to_string(found),
                                      "Processed " + std::to_string(processed) + " files"};
    if (groups) {
        lines.push_back("INI files: " + std::to_string(groups->fixed) + " fixed, " + std::to_string(groups->unchanged)
                        + " with nothing to change, " + std::to_string(groups->not_fixed) + " not fixed, "
                        + std::to_string(groups->skipped) + " skipped for lack of a Meshes folder");
    }
    if (!failed.empty()) {
        lines.push_back("Files with errors: " + std::to_string(failed.size()));
        for (const fs::path& file : failed) {
            lines.push_back("- " + shown(file));
            lines.push_back("  " + first_error_description(body, file));
        }
        lines.emplace_back("Fix what is listed above, then run modfix again: what is fixed already stays as it is.");
    }
    lines.emplace_back(report_line);
    lines.emplace_back("Press Enter to exit...");
    return lines;
}

// Finds the first error line that ends with the file's name and returns the line after it: for
// "Error remapping file: A.blend.buf" that is the system's message. Folders aren't compared, so of
// two files with the same name the first one's reason is used for both. When nothing matches, the
// text returned makes the comparison fail with a readable cause.
std::string first_error_description(const std::vector<std::string>& body, const fs::path& file)
{
    const std::string ending = ": " + file.filename().string();
    // Written as i + 1 < size because size - 1 would wrap around for an empty body.
    for (std::size_t i = 0; i + 1 < body.size(); ++i) {
        if (body[i].find("Error ") != std::string::npos && body[i].ends_with(ending)) {
            return body[i + 1];
        }
    }
    return "(no error for " + file.filename().string() + " in the transcript)";
}

// Derives the INI counts from the body, so tests needn't state them. A block runs from one
// "Processing INI file: " line to the next, and lines before the first block are passed over.
IniGroups ini_groups_of(const std::vector<std::string>& body)
{
    IniGroups groups;
    std::size_t i = 0;
    while (i < body.size()) {
        if (!body[i].starts_with("Processing INI file: ")) {
            ++i;
            continue;
        }
        bool failed = false;
        bool written = false;
        bool skipped = false;
        // Stops on the next block's first line without consuming it, so the outer loop starts that
        // block there.
        for (++i; i < body.size() && !body[i].starts_with("Processing INI file: "); ++i) {
            const std::string& line = body[i];
            failed = failed || line.starts_with("Error ") || line.find(" was left unchanged: ") != std::string::npos;
            written =
                written || line.ends_with(" has been modified!") || line.starts_with("Applying lightmap fix to: ");
            skipped = skipped || line.starts_with("Meshes folder not found in directory: ");
        }
        // The order decides blocks with several signs: an error outweighs a change, and a change
        // outweighs a missing Meshes folder. A block with a modified line and an "Error " line
        // counts as not fixed.
        if (failed) {
            ++groups.not_fixed;
        } else if (written) {
            ++groups.fixed;
        } else if (skipped) {
            ++groups.skipped;
        } else {
            ++groups.unchanged;
        }
    }
    return groups;
}

// Wraps `body` in the opening and closing lines of a default run. The same body supplies the error
// reasons and the INI counts, so a wrong body line can also alter the expected summary.
std::vector<std::string> default_transcript(std::size_t found, const std::vector<std::string>& body,
                                            std::size_t processed, const std::vector<fs::path>& failed)
{
    std::vector<std::string> lines = {"", "Collecting ini files, please wait...",
                                      "Found " + std::to_string(found) + " ini files."};
    lines.insert(lines.end(), body.begin(), body.end());
    const std::vector<std::string> summary = summary_lines(found, processed, failed, body, ini_groups_of(body));
    lines.insert(lines.end(), summary.begin(), summary.end());
    return lines;
}

// Reads a report into the form run results have, with plain line feeds and masked run time, after
// checking its byte-order mark and line breaks. A failed check is recorded as a test failure and
// gives an empty list; the test itself goes on.
std::vector<std::string> report_file_lines(const fs::path& path)
{
    const std::string content = read_file(path);
    const std::string mark = "\xEF\xBB\xBF";
    if (!content.starts_with(mark)) {
        ADD_FAILURE() << "no byte-order mark in " << path;
        return {};
    }
    std::string text = content.substr(mark.size());
    const std::string line_break = windows_program() ? "\r\n" : "\n";
    std::string lf;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, line_break.size(), line_break) == 0) {
            lf.push_back('\n');
            // Skips the rest of the line break; the loop's own increment covers its first
            // character. A "\r\n" at 5 moves i to 6, and the loop goes on at 7.
            i += line_break.size() - 1;
        } else if (text[i] == '\r' || text[i] == '\n') {
            ADD_FAILURE() << "a line break that isn't the platform's in " << path;
            return {};
        } else {
            lf.push_back(text[i]);
        }
    }
    text = lf;
    if (!text.ends_with('\n')) {
        ADD_FAILURE() << "the report doesn't end with a line break: " << path;
        return {};
    }
    // Without this, split_lines would add an empty element after the last line.
    text.pop_back();
    std::vector<std::string> paths;
    return mask_run_time(split_lines(text), paths);
}

// Creates missing parent folders and replaces existing content. Binary mode keeps the bytes
// exactly as given, which the buffer files and line break checks need.
void write_file(const fs::path& path, std::string_view content)
{
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path());
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!file) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string read_file(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::ostringstream content;
    // For an empty file this sets the fail state of `content`, as nothing was inserted; str()
    // still returns the empty string, so the state needn't be checked.
    content << file.rdbuf();
    return content.str();
}

// Names without contents, for checking that no stray file is left. Folders end with a slash, while
// a link to a folder doesn't, which tells the two apart.
std::vector<std::string> tree_listing(const fs::path& root)
{
    std::vector<std::string> listing;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (is_report_file(entry)) {
            continue;
        }
        std::string relative = entry.path().lexically_relative(root).generic_string();  // links not followed
        if (entry.is_directory() && !entry.is_symlink()) {
            relative += "/";
        }
        listing.push_back(relative);
    }
    std::sort(listing.begin(), listing.end());
    return listing;
}

// Builds records of the given index bytes followed by four weight bytes, 10 to 40 in steps of 10,
// plus the record's position. {{1, 2, 3, 4}, {5, 6, 7, 8}} gives 1 2 3 4 10 20 30 40 and then 5 6
// 7 8 11 21 31 41, so swapped records or altered weights show up in a comparison. With four
// indices a record takes 8 bytes.
std::string blend_buffer(const std::vector<std::vector<int>>& records)
{
    std::string bytes;
    for (std::size_t i = 0; i < records.size(); ++i) {
        for (const int index : records[i]) {
            bytes.push_back(static_cast<char>(index));
        }
        for (int weight = 10; weight <= 40; weight += 10) {
            bytes.push_back(static_cast<char>(weight + static_cast<int>(i)));
        }
    }
    return bytes;
}

// A name with no file in the fixtures throws from read_file.
std::string shipped_texture(std::string_view name)
{
    // The known bytes of the shipped textures, kept beside the tests (the
    // archive's own script writes them), not read back by the program's own
    // ZIP reader.
    return read_file(fs::path(MODFIX_SOURCE_DIR) / "tests" / "fixtures" / "textures" / fs::path(std::string(name)));
}

}  // namespace modfix::e2e
