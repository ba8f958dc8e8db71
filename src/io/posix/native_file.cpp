#include "io/native_file.h"

#include <optional>
#include <string>
#include <string_view>

#include "io/io_error.h"
#include "io/posix/path_anchor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <limits>

namespace modfix {

namespace fs = std::filesystem;

FileHandle::~FileHandle()
{
    if (is_open()) {
        ::close(static_cast<int>(value));
    }
}

std::uint64_t current_process_id() noexcept
{
    static const auto process = static_cast<std::uint64_t>(::getpid());
    return process;
}

namespace {

// The start time of the process `process` (field 22 of /proc/{id}/stat, in
// clock ticks since boot); nothing when it can't be read: no such process, or
// no /proc.
std::optional<std::uint64_t> process_start(std::uint64_t process) noexcept
{
    const std::string path = "/proc/" + std::to_string(process) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    char text[1024];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) {
        return std::nullopt;
    }
    const std::string_view stat(text, static_cast<std::size_t>(got));
    // The program's name, field 2, is in parentheses and may hold anything:
    // the fields are counted from the last ')', which ends field 2.
    std::size_t at = stat.rfind(')');
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    for (int field = 2; field < 22; ++field) {
        at = stat.find(' ', at + 1);
        if (at == std::string_view::npos) {
            return std::nullopt;
        }
    }
    std::uint64_t start = 0;
    std::size_t digits = 0;
    for (++at; at < stat.size() && stat[at] >= '0' && stat[at] <= '9' && digits < 19; ++at, ++digits) {
        start = start * 10 + static_cast<std::uint64_t>(stat[at] - '0');
    }
    if (digits == 0) {
        return std::nullopt;
    }
    return start;
}

}  // namespace

std::uint64_t current_process_start() noexcept
{
    static const std::uint64_t start = process_start(current_process_id()).value_or(0);
    return start;
}

bool process_is_running(std::uint64_t process, std::optional<std::uint64_t> start) noexcept
{
    if (process == 0 || process > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) {
        return false;
    }
    // Signal 0 only asks: EPERM is a live process of another user.
    if (::kill(static_cast<pid_t>(process), 0) != 0 && errno == ESRCH) {
        return false;
    }
    if (!start) {
        return true;
    }
    const std::optional<std::uint64_t> running = process_start(process);
    return !running || *running == *start;
}

std::filesystem::path native_path(const std::filesystem::path& path)
{
    return path;
}

namespace {

// The stamp that `info` describes.
FileStamp stamp_of(const struct stat& info)
{
    FileStamp stamp;
    stamp.access_seconds = info.st_atim.tv_sec;
    stamp.access_nanoseconds = info.st_atim.tv_nsec;
    stamp.write_seconds = info.st_mtim.tv_sec;
    stamp.write_nanoseconds = info.st_mtim.tv_nsec;
    stamp.permissions = static_cast<std::uint32_t>(info.st_mode & 07777U);
    stamp.owner = static_cast<std::uint32_t>(info.st_uid);
    stamp.group = static_cast<std::uint32_t>(info.st_gid);
    return stamp;
}

int fd_of(const FileHandle& file)
{
    return static_cast<int>(file.value);
}

void refuse_unless_regular_mode(mode_t mode, const fs::path& path)
{
    if (S_ISREG(mode)) {
        return;
    }
    if (S_ISDIR(mode)) {
        throw_not_a_regular_file("folder", path);
    }
    if (S_ISFIFO(mode)) {
        throw_not_a_regular_file("named pipe", path);
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        throw_not_a_regular_file("device", path);
    }
    if (S_ISSOCK(mode)) {
        throw_not_a_regular_file("socket", path);
    }
    throw_not_a_regular_file("special file", path);
}

// Opens an existing file that must be a regular file. A look first keeps the
// open from waiting on a pipe or starting a device (unless the caller's
// listing has just looked: `listed`); the open itself doesn't block, and a
// second look at what was opened catches a swap in between.
FileHandle open_regular_file(const fs::path& path, int flags, std::uint64_t* size = nullptr, bool listed = false)
{
    struct stat info {};
    if (!listed && stat_at(path, info, 0) == 0) {
        refuse_unless_regular_mode(info.st_mode, path);
    }
    const int fd = open_at(path, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        throw_last_system_error(path);
    }
    FileHandle file(fd);
    if (::fstat(fd, &info) != 0) {
        throw_last_system_error(path);
    }
    refuse_unless_regular_mode(info.st_mode, path);
    if (size != nullptr) {
        *size = static_cast<std::uint64_t>(info.st_size);
    }
#ifndef __linux__
    // Linux reads and writes a regular file alike with or without
    // O_NONBLOCK; elsewhere the flag is taken off again.
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        throw_last_system_error(path);
    }
#endif
    return file;
}

}  // namespace

void refuse_unless_regular_or_missing(const fs::path& path, const fs::path& shown)
{
    struct stat info {};
    if (stat_at(path, info, 0) == 0) {
        refuse_unless_regular_mode(info.st_mode, shown);
    }
}

FileHandle open_for_reading(const fs::path& path, std::uint64_t* size, bool listed)
{
    return open_regular_file(path, O_RDONLY, size, listed);
}

FileHandle create_new_file(const fs::path& path, const fs::path& shown)
{
    // The bits of any new file, less the process's umask: a file that takes
    // the place of another gets that one's bits, and a new one (a texture,
    // the report) those that every program gives it.
    const int fd = open_at(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        throw_last_system_error(shown);
    }
    return FileHandle(fd);
}

std::size_t read_some(const FileHandle& file, std::span<std::uint8_t> buffer, const fs::path& path)
{
    for (;;) {
        const ssize_t got = ::read(fd_of(file), buffer.data(), buffer.size());
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            throw_last_system_error(path);
        }
    }
}

std::uint64_t file_size(const FileHandle& file, const fs::path& path)
{
    struct stat info {};
    if (::fstat(fd_of(file), &info) != 0) {
        throw_last_system_error(path);
    }
    return static_cast<std::uint64_t>(info.st_size);
}

void write_all(const FileHandle& file, std::span<const std::uint8_t> data, const fs::path& path)
{
    while (!data.empty()) {
        const ssize_t written = ::write(fd_of(file), data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw_last_system_error(path);
        }
        data = data.subspan(static_cast<std::size_t>(written));
    }
}

void close_file(FileHandle& file, const fs::path& path)
{
    const int fd = fd_of(file);
    file.value = -1;
    if (::close(fd) != 0) {
        throw_last_system_error(path);
    }
}

FileStamp read_stamp(const FileHandle& file, const fs::path& path)
{
    struct stat info {};
    if (::fstat(fd_of(file), &info) != 0) {
        throw_last_system_error(path);
    }
    return stamp_of(info);
}

void apply_times(const FileHandle& file, const FileStamp& stamp, const fs::path& path)
{
    struct timespec times[2] = {{stamp.access_seconds, stamp.access_nanoseconds},
                                {stamp.write_seconds, stamp.write_nanoseconds}};
    if (::futimens(fd_of(file), times) != 0) {
        throw_last_system_error(path);
    }
}

void apply_stamp_to_closed_file(const fs::path& /*path*/, const FileStamp& /*stamp*/) {}

void apply_stamp_to_open_file(const FileHandle& file, const FileStamp& stamp, const fs::path& path)
{
    const auto owner = static_cast<uid_t>(stamp.owner);
    const auto group = static_cast<gid_t>(stamp.group);
    const auto bits = static_cast<mode_t>(stamp.permissions);
    struct stat info {};
    if (::fstat(fd_of(file), &info) != 0) {
        throw_last_system_error(path);
    }
    const bool owner_differs = info.st_uid != owner || info.st_gid != group;
    if (owner_differs && ::fchown(fd_of(file), owner, group) != 0) {
        if (errno != EPERM) {
            throw_last_system_error(path);
        }
        // Not root: the group alone may still be given, when the user belongs to it.
        if (::fchown(fd_of(file), static_cast<uid_t>(-1), group) != 0 && errno != EPERM) {
            throw_last_system_error(path);
        }
    }
    // A change of owner may clear bits: they are set again after one.
    if ((owner_differs || (info.st_mode & 07777U) != (bits & 07777U)) && ::fchmod(fd_of(file), bits) != 0) {
        throw_last_system_error(path);
    }
}

FileStamp writable_file_stamp(const fs::path& path)
{
    const FileHandle file = open_regular_file(path, O_WRONLY);
    return read_stamp(file, path);
}

std::optional<ReplacedFile> look_before_replacing_plain_name(const fs::path& target)
{
    struct stat info {};
    if (stat_at(target, info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            ReplacedFile nothing;
            nothing.path = target;
            return nothing;
        }
        return std::nullopt;  // the steps fail as they should
    }
    if (S_ISLNK(info.st_mode)) {
        return std::nullopt;
    }
    refuse_unless_regular_mode(info.st_mode, target);
    ReplacedFile replaced;
    replaced.path = target;
    replaced.stamp = stamp_of(info);
    replaced.access = AccessLook{{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)},
                                 replaced.stamp->permissions,
                                 replaced.stamp->owner,
                                 replaced.stamp->group};
    replaced.single_name = info.st_nlink == 1;
    // The system's own answer to whether this process may write the file,
    // with its effective ids: the bits, access lists, a read-only mount or
    // an immutable file, as an open for writing would find them, without
    // opening it.
    if (access_at(target, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
        throw_last_system_error(target);
    }
    return replaced;
}

ReplacedFile look_before_replacing(const fs::path& target)
{
    if (std::optional<ReplacedFile> plain = look_before_replacing_plain_name(target)) {
        return std::move(*plain);
    }
    return look_before_replacing_by_steps(target);
}

void rename_replacing(const fs::path& from, const fs::path& to)
{
    if (rename_at(from, to) != 0) {
        throw_last_system_error(to);
    }
}

bool rename_if_absent(const fs::path& from, const fs::path& to)
{
    if (rename_at(from, to, RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        throw_last_system_error(to);
    }
    // The file system can't rename without replacing: link() refuses an
    // existing target too, and the temporary name is dropped afterwards.
    if (link_at(from, to) == 0) {
        unlink_at(from);
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) {
        throw_last_system_error(to);
    }
    // Nor can it make links (exFAT, some network shares): the name is
    // claimed by a file that only this call can create, and the whole file
    // is renamed over that claim, so the content still appears whole.
    const int claim = open_at(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (claim < 0) {
        if (errno == EEXIST) {
            return false;
        }
        throw_last_system_error(to);
    }
    ::close(claim);
    if (rename_at(from, to) != 0) {
        const int error = errno;
        unlink_at(to);
        errno = error;
        throw_last_system_error(to);
    }
    return true;
}

LinkResult link_if_absent(const fs::path& from, const fs::path& to) noexcept
{
    struct stat info {};
    if (stat_at(from, info, AT_SYMLINK_NOFOLLOW) != 0) {
        return LinkResult::not_linked;
    }
    if (S_ISLNK(info.st_mode)) {
        return LinkResult::from_link;
    }
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1) {
        return LinkResult::not_linked;
    }
    return link_new_name(from, to);
}

LinkResult link_new_name(const fs::path& from, const fs::path& to) noexcept
{
    if (link_at(from, to) == 0) {
        return LinkResult::linked;
    }
    return errno == EEXIST ? LinkResult::exists : LinkResult::not_linked;
}

bool remove_file_quietly(const fs::path& path) noexcept
{
    return unlink_at(path) == 0;
}

}  // namespace modfix
