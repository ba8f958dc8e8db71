#include "io/native_file.h"

#include <atomic>
#include <string>

#include "io/io_error.h"
#include "io/native_file_system.h"

namespace modfix {

namespace fs = std::filesystem;

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    if (this != &other) {
        FileHandle old(value);
        value = other.value;
        other.value = -1;
    }
    return *this;
}

ReplacedFile look_before_replacing_by_steps(const fs::path& target)
{
    ReplacedFile replaced;
    replaced.path = link_target(target);
    // Only a regular file is ever replaced: a folder, pipe or device at the
    // target is refused (writable_file_stamp looks before it opens).
    refuse_unless_regular_or_missing(replaced.path, target);
    if (path_kind(target) != PathKind::missing) {
        replaced.stamp = writable_file_stamp(target);
    }
    return replaced;
}

std::filesystem::path temporary_name()
{
    static std::atomic<unsigned> counter{0};
    const std::string name = ".modfix-" + std::to_string(current_process_id()) + "."
                             + std::to_string(current_process_start()) + "-" + std::to_string(counter.fetch_add(1))
                             + ".tmp";
    return {name};
}

namespace {

// Reads the decimal number at the start of `text` up to `end`; removes it and
// `end` from `text`. Nothing when there is no digit or no `end`.
std::optional<std::uint64_t> take_number(std::string_view& text, std::string_view end)
{
    std::uint64_t value = 0;
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        if (digits == 19) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(text[digits] - '0');
        ++digits;
    }
    if (digits == 0 || text.substr(digits, end.size()) != end) {
        return std::nullopt;
    }
    text.remove_prefix(digits + end.size());
    return value;
}

}  // namespace

void refuse_kind(std::string_view kind, const fs::path& path)
{
    throw Error("Not a regular file (" + std::string(kind) + ")", path);
}

std::optional<TemporaryOwner> temporary_name_owner(std::string_view name)
{
    constexpr std::string_view prefix = ".modfix-";
    if (name.substr(0, prefix.size()) != prefix) {
        return std::nullopt;
    }
    name.remove_prefix(prefix.size());
    TemporaryOwner owner;
    std::string_view rest = name;
    if (const std::optional<std::uint64_t> process = take_number(rest, ".")) {
        owner.process = *process;
        owner.start = take_number(rest, "-");
        if (!owner.start || !take_number(rest, ".tmp") || !rest.empty()) {
            return std::nullopt;
        }
        return owner;
    }
    // The older form: the process id, a clock reading and the count.
    const std::optional<std::uint64_t> process = take_number(name, "-");
    if (!process || !take_number(name, "-") || !take_number(name, ".tmp") || !name.empty()) {
        return std::nullopt;
    }
    owner.process = *process;
    return owner;
}

void throw_not_a_regular_file(const char* kind, const fs::path& path)
{
    throw Error(std::string("Not a regular file (") + kind + ")", path);
}

}  // namespace modfix
