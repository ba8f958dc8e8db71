#include "io/native_file.h"

#include <atomic>
#include <chrono>
#include <string>

#include "io/io_error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <limits>
#endif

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

std::filesystem::path temporary_name()
{
    static std::atomic<unsigned> counter{0};
    const auto now = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::string name = ".modfix-" + std::to_string(current_process_id()) + "-"
                             + std::to_string(now % 1000000007ULL) + "-" + std::to_string(counter.fetch_add(1))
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

std::optional<std::uint64_t> temporary_name_process(std::string_view name)
{
    constexpr std::string_view prefix = ".modfix-";
    if (name.substr(0, prefix.size()) != prefix) {
        return std::nullopt;
    }
    name.remove_prefix(prefix.size());
    const std::optional<std::uint64_t> process = take_number(name, "-");
    if (!process || !take_number(name, "-") || !take_number(name, ".tmp") || !name.empty()) {
        return std::nullopt;
    }
    return process;
}

#ifdef _WIN32

namespace {

HANDLE handle_of(const FileHandle& file)
{
    return reinterpret_cast<HANDLE>(file.value);  // NOLINT(performance-no-int-to-ptr)
}

std::int64_t to_ticks(const FILETIME& time)
{
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32U) | time.dwLowDateTime);
}

FILETIME from_ticks(std::int64_t ticks)
{
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xFFFFFFFFU);
    time.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32U);
    return time;
}

}  // namespace

FileHandle::~FileHandle()
{
    if (is_open()) {
        CloseHandle(handle_of(*this));
    }
}

std::uint64_t current_process_id() noexcept
{
    return GetCurrentProcessId();
}

bool process_is_running(std::uint64_t process) noexcept
{
    if (process > 0xFFFFFFFFU) {
        return false;
    }
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process));
    if (handle == nullptr) {
        // No such process; any other failure (access denied) means it runs.
        return GetLastError() != ERROR_INVALID_PARAMETER;
    }
    DWORD code = 0;
    const BOOL ok = GetExitCodeProcess(handle, &code);
    CloseHandle(handle);
    return ok == 0 || code == STILL_ACTIVE;
}

std::filesystem::path native_path(const std::filesystem::path& path)
{
    const std::wstring& text = path.native();
    if (text.empty() || text.rfind(L"\\\\?\\", 0) == 0 || text.rfind(L"\\\\.\\", 0) == 0) {
        return path;
    }
    std::wstring plain;
    if (path.is_absolute()) {
        // Kept as given, but for "." and ".." (the prefix turns off the
        // system's own clean-up), so names ending in a dot or a space work.
        plain = path.lexically_normal().native();
        for (wchar_t& c : plain) {
            if (c == L'/') {
                c = L'\\';
            }
        }
    } else {
        // Relative to the current folder (or to the current folder of a drive).
        plain.resize(MAX_PATH);
        for (;;) {
            const DWORD length =
                GetFullPathNameW(text.c_str(), static_cast<DWORD>(plain.size()), plain.data(), nullptr);
            if (length == 0) {
                return path;
            }
            if (length < plain.size()) {
                plain.resize(length);
                break;
            }
            plain.resize(length);
        }
        if (plain.rfind(L"\\\\?\\", 0) == 0 || plain.rfind(L"\\\\.\\", 0) == 0) {
            return {plain};  // already in the system's own form, or a device
        }
    }
    if (plain.rfind(L"\\\\", 0) == 0) {
        return {L"\\\\?\\UNC\\" + plain.substr(2)};
    }
    return {L"\\\\?\\" + plain};
}

namespace {

// What the attributes of an existing entry say against reading it as a file.
void refuse_by_attributes(const fs::path& path, const fs::path& shown)
{
    const DWORD attributes = GetFileAttributesW(native_path(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return;  // the open reports it
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        refuse_kind("folder", shown);
    }
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        refuse_kind("device", shown);
    }
}

// Only disk files are files: a pipe or a console device behind the name
// is refused.
void refuse_unless_disk_file(HANDLE handle, const fs::path& path)
{
    switch (GetFileType(handle)) {
        case FILE_TYPE_DISK:
            return;
        case FILE_TYPE_PIPE:
            refuse_kind("named pipe", path);
        case FILE_TYPE_CHAR:
            refuse_kind("device", path);
        default:
            refuse_kind("special file", path);
    }
}

}  // namespace

void refuse_unless_regular_or_missing(const fs::path& path, const fs::path& shown)
{
    refuse_by_attributes(path, shown);
}

FileHandle open_for_reading(const fs::path& path)
{
    refuse_by_attributes(path, path);
    HANDLE handle =
        CreateFileW(native_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw_last_system_error(path);
    }
    FileHandle file(reinterpret_cast<std::intptr_t>(handle));
    refuse_unless_disk_file(handle, path);
    return file;
}

FileHandle create_new_file(const fs::path& path, const fs::path& shown)
{
    HANDLE handle = CreateFileW(native_path(path).c_str(), GENERIC_READ | GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw_last_system_error(shown);
    }
    return FileHandle(reinterpret_cast<std::intptr_t>(handle));
}

std::size_t read_some(const FileHandle& file, std::span<std::uint8_t> buffer, const fs::path& path)
{
    const DWORD wanted = buffer.size() > 0x40000000U ? 0x40000000U : static_cast<DWORD>(buffer.size());
    DWORD got = 0;
    if (ReadFile(handle_of(file), buffer.data(), wanted, &got, nullptr) == 0) {
        throw_last_system_error(path);
    }
    return got;
}

std::uint64_t file_size(const FileHandle& file, const fs::path& path)
{
    LARGE_INTEGER size;
    if (GetFileSizeEx(handle_of(file), &size) == 0) {
        throw_last_system_error(path);
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

void write_all(const FileHandle& file, std::span<const std::uint8_t> data, const fs::path& path)
{
    while (!data.empty()) {
        const DWORD wanted = data.size() > 0x40000000U ? 0x40000000U : static_cast<DWORD>(data.size());
        DWORD written = 0;
        if (WriteFile(handle_of(file), data.data(), wanted, &written, nullptr) == 0) {
            throw_last_system_error(path);
        }
        data = data.subspan(written);
    }
}

void close_file(FileHandle& file, const fs::path& path)
{
    HANDLE handle = handle_of(file);
    file.value = -1;
    if (CloseHandle(handle) == 0) {
        throw_last_system_error(path);
    }
}

FileStamp read_stamp(const FileHandle& file, const fs::path& path)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle_of(file), &info) == 0) {
        throw_last_system_error(path);
    }
    FileStamp stamp;
    stamp.access_seconds = to_ticks(info.ftLastAccessTime);
    stamp.write_seconds = to_ticks(info.ftLastWriteTime);
    stamp.permissions =
        info.dwFileAttributes
        & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    return stamp;
}

void apply_times(const FileHandle& file, const FileStamp& stamp, const fs::path& path)
{
    const FILETIME access = from_ticks(stamp.access_seconds);
    const FILETIME write = from_ticks(stamp.write_seconds);
    if (SetFileTime(handle_of(file), nullptr, &access, &write) == 0) {
        throw_last_system_error(path);
    }
}

void apply_permissions(const fs::path& path, const FileStamp& stamp)
{
    const DWORD attributes = stamp.permissions == 0 ? FILE_ATTRIBUTE_NORMAL : stamp.permissions;
    if (SetFileAttributesW(native_path(path).c_str(), attributes) == 0) {
        throw_last_system_error(path);
    }
}

void apply_owner(const FileHandle& /*file*/, const FileStamp& /*stamp*/, const fs::path& /*path*/) {}

FileStamp writable_file_stamp(const fs::path& path)
{
    refuse_by_attributes(path, path);
    HANDLE handle = CreateFileW(native_path(path).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw_last_system_error(path);
    }
    const FileHandle file(reinterpret_cast<std::intptr_t>(handle));
    refuse_unless_disk_file(handle, path);
    return read_stamp(file, path);
}

void rename_replacing(const fs::path& from, const fs::path& to)
{
    if (MoveFileExW(native_path(from).c_str(), native_path(to).c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
        throw_last_system_error(to);
    }
}

bool rename_if_absent(const fs::path& from, const fs::path& to)
{
    if (MoveFileExW(native_path(from).c_str(), native_path(to).c_str(), 0) != 0) {
        return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        return false;
    }
    SetLastError(error);
    throw_last_system_error(to);
}

bool remove_file_quietly(const fs::path& path) noexcept
{
    const std::wstring native = native_path(path).native();
    SetFileAttributesW(native.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(native.c_str()) != 0;
}

#else  // POSIX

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

bool process_is_running(std::uint64_t process) noexcept
{
    if (process == 0 || process > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) {
        return false;
    }
    // Signal 0 only asks: EPERM is a live process of another user.
    return ::kill(static_cast<pid_t>(process), 0) == 0 || errno != ESRCH;
}

std::filesystem::path native_path(const std::filesystem::path& path)
{
    return path;
}

namespace {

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
        refuse_kind("folder", path);
    }
    if (S_ISFIFO(mode)) {
        refuse_kind("named pipe", path);
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        refuse_kind("device", path);
    }
    if (S_ISSOCK(mode)) {
        refuse_kind("socket", path);
    }
    refuse_kind("special file", path);
}

// Opens an existing file that must be a regular file. A look first keeps the
// open from waiting on a pipe or starting a device; the open itself doesn't
// block, and a second look at what was opened catches a swap in between.
FileHandle open_regular_file(const fs::path& path, int flags)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        refuse_unless_regular_mode(info.st_mode, path);
    }
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        throw_last_system_error(path);
    }
    FileHandle file(fd);
    if (::fstat(fd, &info) != 0) {
        throw_last_system_error(path);
    }
    refuse_unless_regular_mode(info.st_mode, path);
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        throw_last_system_error(path);
    }
    return file;
}

}  // namespace

void refuse_unless_regular_or_missing(const fs::path& path, const fs::path& shown)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        refuse_unless_regular_mode(info.st_mode, shown);
    }
}

FileHandle open_for_reading(const fs::path& path)
{
    return open_regular_file(path, O_RDONLY);
}

FileHandle create_new_file(const fs::path& path, const fs::path& shown)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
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

void apply_times(const FileHandle& file, const FileStamp& stamp, const fs::path& path)
{
    struct timespec times[2] = {{stamp.access_seconds, stamp.access_nanoseconds},
                                {stamp.write_seconds, stamp.write_nanoseconds}};
    if (::futimens(fd_of(file), times) != 0) {
        throw_last_system_error(path);
    }
}

void apply_permissions(const fs::path& path, const FileStamp& stamp)
{
    if (::chmod(path.c_str(), static_cast<mode_t>(stamp.permissions)) != 0) {
        throw_last_system_error(path);
    }
}

void apply_owner(const FileHandle& file, const FileStamp& stamp, const fs::path& path)
{
    const auto owner = static_cast<uid_t>(stamp.owner);
    const auto group = static_cast<gid_t>(stamp.group);
    if (::fchown(fd_of(file), owner, group) == 0) {
        return;
    }
    if (errno != EPERM) {
        throw_last_system_error(path);
    }
    // Not root: the group alone may still be given, when the user belongs to it.
    if (::fchown(fd_of(file), static_cast<uid_t>(-1), group) != 0 && errno != EPERM) {
        throw_last_system_error(path);
    }
}

FileStamp writable_file_stamp(const fs::path& path)
{
    const FileHandle file = open_regular_file(path, O_WRONLY);
    return read_stamp(file, path);
}

void rename_replacing(const fs::path& from, const fs::path& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0) {
        throw_last_system_error(to);
    }
}

bool rename_if_absent(const fs::path& from, const fs::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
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
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) {
            return false;
        }
        throw_last_system_error(to);
    }
    ::unlink(from.c_str());
    return true;
}

bool remove_file_quietly(const fs::path& path) noexcept
{
    return ::unlink(path.c_str()) == 0;
}

#endif

}  // namespace modfix
