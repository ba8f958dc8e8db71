#include "e2e/e2e_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "io/zip_member.h"

namespace modfix::e2e {

namespace fs = std::filesystem;

namespace {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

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

std::vector<std::string> mask_run_time(std::vector<std::string> lines)
{
    for (std::string& line : lines) {
        if (is_run_time_line(line)) {
            line = "Processing took #.## seconds";
        }
    }
    return lines;
}

// The child's exit status, or nullopt when it was killed for taking longer
// than the limit.
std::optional<int> wait_within_limit(pid_t child)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run_time_limit_seconds);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            return status;
        }
        if (done < 0 && errno != EINTR) {
            return -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

ProgramRun run(const fs::path& program, const fs::path& folder, const std::optional<std::string>& input,
               const std::vector<std::string>& arguments, const std::optional<fs::path>& input_file = std::nullopt)
{
    std::string scratch_template = (fs::temp_directory_path() / "modfix-run-XXXXXX").string();
    const char* scratch_name = mkdtemp(scratch_template.data());
    if (scratch_name == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    const fs::path scratch = scratch_name;
    write_file(scratch / "stdin", input.value_or(""));
    const fs::path input_path = input_file.value_or(scratch / "stdin");

    std::vector<std::string> command;
    std::istringstream runner(environment("MODFIX_E2E_RUNNER"));
    for (std::string word; runner >> word;) {
        command.push_back(word);
    }
    command.push_back(program.string());
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : command) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        const int in = open(input_path.c_str(), O_RDONLY);
        const int out = open((scratch / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open((scratch / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0
            || chdir(folder.c_str()) != 0) {
            _exit(127);
        }
        // A run that copies an endless device (a fault come back) is stopped
        // at this size rather than filling the disk.
        const rlimit file_size{run_file_size_limit, run_file_size_limit};
        setrlimit(RLIMIT_FSIZE, &file_size);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    const std::optional<int> ended = wait_within_limit(child);
    const int status = ended.value_or(0);
    ProgramRun result;
    result.timed_out = !ended;
    result.output = mask_run_time(split_lines(read_file(scratch / "stdout")));
    result.error = read_file(scratch / "stderr");
    result.status = !ended ? -1 : (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return result;
}

}  // namespace

fs::path program_path()
{
    const std::string chosen = environment("MODFIX_E2E_PROGRAM");
    return chosen.empty() ? fs::path(MODFIX_PROGRAM) : fs::absolute(fs::path(chosen));
}

ProgramRun run_program(const fs::path& folder, const std::optional<std::string>& input,
                       const std::vector<std::string>& arguments)
{
    return run(program_path(), folder, input, arguments);
}

ProgramRun run_program_reading(const fs::path& folder, const fs::path& input_file,
                               const std::vector<std::string>& arguments)
{
    return run(program_path(), folder, std::nullopt, arguments, input_file);
}

ProgramRun run_program_copy(const fs::path& program_folder, const fs::path& folder,
                            const std::optional<std::string>& input)
{
    fs::create_directories(program_folder);
    const fs::path copy = program_folder / program_path().filename();
    fs::copy_file(program_path(), copy, fs::copy_options::overwrite_existing);
    return run(copy, folder, input, {});
}

bool windows_program()
{
    const std::string name = program_path().filename().string();
    return name.size() > 4 && name.substr(name.size() - 4) == ".exe";
}

std::string shown(const fs::path& path)
{
    if (!windows_program()) {
        return path.string();
    }
    std::string text = "Z:" + fs::absolute(path).lexically_normal().string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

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

std::string separator()
{
    return std::string(70, '=');
}

std::vector<std::string> summary_lines(std::size_t found, std::size_t processed)
{
    return {"", "Processing took #.## seconds", "Total files found: " + std::to_string(found),
            "Processed " + std::to_string(processed) + " files", "Press Enter to exit..."};
}

std::vector<std::string> default_transcript(std::size_t found, const std::vector<std::string>& body,
                                            std::size_t processed)
{
    std::vector<std::string> lines = {"", "Collecting ini files, please wait...",
                                      "Found " + std::to_string(found) + " ini files."};
    lines.insert(lines.end(), body.begin(), body.end());
    const std::vector<std::string> summary = summary_lines(found, processed);
    lines.insert(lines.end(), summary.begin(), summary.end());
    return lines;
}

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
    content << file.rdbuf();
    return content.str();
}

std::vector<std::string> tree_listing(const fs::path& root)
{
    std::vector<std::string> listing;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        std::string relative = entry.path().lexically_relative(root).generic_string();  // links not followed
        if (entry.is_directory() && !entry.is_symlink()) {
            relative += "/";
        }
        listing.push_back(relative);
    }
    std::sort(listing.begin(), listing.end());
    return listing;
}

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

std::string shipped_texture(std::string_view name)
{
    const Bytes member = read_zip_member_file(fs::path(MODFIX_SOURCE_DIR) / "resources" / "FixTexture.zip", name);
    return {member.begin(), member.end()};
}

}  // namespace modfix::e2e
