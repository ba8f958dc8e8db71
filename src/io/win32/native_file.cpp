/*
 * Opens, reads, writes, stamps, renames and links files through the Windows API, with names passed
 * through native_path() so that long ones work. Opening an existing file, renaming and
 * hard-linking go through retry_passing_locks(), which waits out locks that other programs hold
 * briefly. Errors travel in GetLastError(), so code that makes further system calls after a
 * failure puts the first error back. A FileHandle owns its handle: the destructor closes it
 * silently, while close_file() closes it early and reports a failure. Times are set through the
 * open handle, attributes by path.
 */
#include "io/native_file.h"

#include <algorithm>
#include <optional>
#include <string>

#include "io/io_error.h"

#include <windows.h>

namespace modfix {

namespace fs = std::filesystem;

namespace {

// The value is the HANDLE kept as an integer; -1, which close_file() leaves behind, is
// INVALID_HANDLE_VALUE.
HANDLE handle_of(const FileHandle& file)
{
    return reinterpret_cast<HANDLE>(file.value);  // NOLINT(performance-no-int-to-ptr)
}

// Joins the two halves of a FILETIME into one count of 100 ns units since 1601: a high half of 1
// and a low half of 5 give 4294967301. The high half is widened before the shift, as a 32-bit
// value can't be shifted by 32.
std::int64_t to_ticks(const FILETIME& time)
{
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32U) | time.dwLowDateTime);
}

// Splits the count again, the exact inverse of to_ticks(), so a time that was read and is set
// again keeps its full precision.
FILETIME from_ticks(std::int64_t ticks)
{
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xFFFFFFFFU);
    time.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32U);
    return time;
}

// True when `error`, met on `path`, may be a lock that another program
// holds for a moment (a scanner, an indexer, cloud sync looking at a file
// that was just written): a sharing or lock violation, or access denied to
// a file that isn't read-only.
bool passing_lock(DWORD error, const fs::path& path)
{
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
        return true;
    }
    if (error != ERROR_ACCESS_DENIED) {
        return false;
    }
    // If the attributes can't be read, or show a folder, the refusal counts as lasting and isn't
    // waited out.
    const DWORD attributes = GetFileAttributesW(native_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES
           && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

// How long a passing lock is waited out, and the waits between attempts:
// 10 ms more each time, up to 100 ms.
constexpr DWORD lock_patience_ms = 2000;
constexpr DWORD first_wait_ms = 10;
constexpr DWORD longest_wait_ms = 100;

// Makes `attempt` (true when it succeeded; otherwise the error is in
// GetLastError()) again while it fails with a passing lock on `path`, for up
// to lock_patience_ms. Returns the last attempt's result, with its error.
template <typename Attempt>
bool retry_passing_locks(const fs::path& path, Attempt attempt)
{
    DWORD waited = 0;
    // The first ten waits, 10 to 100 ms, add up to 550 ms, and 14 more of 100 ms make 1950 ms.
    // Another would pass 2000, so the 25th attempt is the last. Only the waits are counted, not
    // the time the attempts take.
    for (DWORD wait = first_wait_ms;; wait = std::min(wait + first_wait_ms, longest_wait_ms)) {
        if (attempt()) {
            return true;
        }
        const DWORD error = GetLastError();
        if (waited + wait > lock_patience_ms || !passing_lock(error, path)) {
            // passing_lock() makes a system call of its own, which may have replaced the error the
            // caller is to read.
            SetLastError(error);
            return false;
        }
        Sleep(wait);
        waited += wait;
    }
}

}  // namespace

FileHandle::~FileHandle()
{
    // A destructor can't report a failed close; code that has to know calls close_file() first.
    if (is_open()) {
        CloseHandle(handle_of(*this));
    }
}

std::uint64_t current_process_id() noexcept
{
    return GetCurrentProcessId();
}

namespace {

// The creation time of the process that `process` is a handle of; nothing
// when the system doesn't tell it.
std::optional<std::uint64_t> creation_time(HANDLE process) noexcept
{
    FILETIME created;
    FILETIME exited;
    FILETIME kernel;
    FILETIME user;
    if (GetProcessTimes(process, &created, &exited, &kernel, &user) == 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(to_ticks(created));
}

}  // namespace

std::uint64_t current_process_start() noexcept
{
    // Asked for once and kept, as the creation time of a process doesn't change. 0 stands for a
    // time the system didn't tell.
    static const std::uint64_t start = creation_time(GetCurrentProcess()).value_or(0);
    return start;
}

bool process_is_running(std::uint64_t process, std::optional<std::uint64_t> start) noexcept
{
    // Windows process ids have 32 bits. The cast below would cut a larger number down to some
    // other id: 0x100000004 would become 4.
    if (process > 0xFFFFFFFFU) {
        return false;
    }
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process));
    if (handle == nullptr) {
        // No such process; any other failure (access denied) means it runs.
        return GetLastError() != ERROR_INVALID_PARAMETER;
    }
    // A process that has ended can still be opened as long as somebody holds a handle to it, so a
    // successful open doesn't prove that it runs.
    DWORD code = 0;
    const BOOL ok = GetExitCodeProcess(handle, &code);
    const std::optional<std::uint64_t> created = creation_time(handle);
    CloseHandle(handle);
    if (ok != 0 && code != STILL_ACTIVE) {
        return false;
    }
    // Ids are given out again after a process ends, so a different creation time means another
    // process. When either time is unknown, the id alone decides.
    return !start || !created || *created == *start;
}

// Puts a path into the prefixed form that lifts the MAX_PATH limit: C:/mods/../a.txt becomes
// \\?\C:\a.txt, and \\server\share\a.txt becomes \\?\UNC\server\share\a.txt. An empty path and one
// that already has a prefix come back unchanged, so applying it twice does no harm.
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
        // Behind the prefix the system no longer takes a forward slash for a separator.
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
            // The path goes back as given, which leaves it to the call that uses it to fail and
            // report.
            if (length == 0) {
                return path;
            }
            // On success the length leaves out the closing null, so it is below the buffer's size.
            // Otherwise it is the size needed, and the loop asks again, since the current folder
            // may have changed meanwhile.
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
        throw_not_a_regular_file("folder", shown);
    }
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        throw_not_a_regular_file("device", shown);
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
            throw_not_a_regular_file("named pipe", path);
        case FILE_TYPE_CHAR:
            throw_not_a_regular_file("device", path);
        default:
            throw_not_a_regular_file("special file", path);
    }
}

}  // namespace

// Looks at `path` but names `shown` in the error. A missing entry passes, and so does one whose
// attributes can't be read for another reason.
void refuse_unless_regular_or_missing(const fs::path& path, const fs::path& shown)
{
    refuse_by_attributes(path, shown);
}

FileHandle open_for_reading(const fs::path& path, std::uint64_t* size, bool /*listed*/)
{
    // Checked before the open because CreateFileW, called as below, refuses a folder with a mere
    // "access denied", which says nothing of the real cause.
    refuse_by_attributes(path, path);
    HANDLE handle = INVALID_HANDLE_VALUE;
    // Sharing reading, writing and deleting lets the open succeed beside programs that already use
    // the file in these ways, and doesn't shut them out while it is read.
    if (!retry_passing_locks(path, [&] {
            handle = CreateFileW(native_path(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
            return handle != INVALID_HANDLE_VALUE;
        })) {
        throw_last_system_error(path);
    }
    // Owned from here on, so the handle is closed when one of the checks below throws.
    FileHandle file(reinterpret_cast<std::intptr_t>(handle));
    refuse_unless_disk_file(handle, path);
    if (size != nullptr) {
        *size = file_size(file, path);
    }
    return file;
}

FileHandle create_new_file(const fs::path& path, const fs::path& shown)
{
    // CREATE_NEW fails when the name is taken, so an existing file is never overwritten. Share
    // mode 0 keeps others from opening the new file to read, write or delete it until this handle
    // is closed.
    HANDLE handle = CreateFileW(native_path(path).c_str(), GENERIC_READ | GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw_last_system_error(shown);
    }
    return FileHandle(reinterpret_cast<std::intptr_t>(handle));
}

std::size_t read_some(const FileHandle& file, std::span<std::uint8_t> buffer, const fs::path& path)
{
    // ReadFile counts in 32 bits, so one call asks for 1 GiB at most. The result may be less than
    // the buffer holds; callers go on from there, and 0 for a buffer that isn't empty means the
    // end of the file.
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
        // One call writes at most 1 GiB, so 2.5 GiB take at least three. The span moves on by what
        // was really written, and empty data makes no call at all.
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
    // Cleared before the close, so that the destructor doesn't close the same handle a second
    // time, even when the line below throws.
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
    // The fields named seconds hold 100 ns ticks here; apply_times() reads them back in the same
    // unit.
    stamp.access_seconds = to_ticks(info.ftLastAccessTime);
    stamp.write_seconds = to_ticks(info.ftLastWriteTime);
    // Keeps only attributes that SetFileAttributesW can set again; bits such as compressed or
    // reparse point can't be restored that way.
    stamp.permissions =
        info.dwFileAttributes
        & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    return stamp;
}

void apply_times(const FileHandle& file, const FileStamp& stamp, const fs::path& path)
{
    const FILETIME access = from_ticks(stamp.access_seconds);
    const FILETIME write = from_ticks(stamp.write_seconds);
    // The null leaves the creation time as it is.
    if (SetFileTime(handle_of(file), nullptr, &access, &write) == 0) {
        throw_last_system_error(path);
    }
}

void apply_stamp_to_closed_file(const fs::path& path, const FileStamp& stamp)
{
    // FILE_ATTRIBUTE_NORMAL stands for "no other attributes" and is valid only by itself, so it is
    // used just when the stamp has none.
    const DWORD attributes = stamp.permissions == 0 ? FILE_ATTRIBUTE_NORMAL : stamp.permissions;
    if (SetFileAttributesW(native_path(path).c_str(), attributes) == 0) {
        throw_last_system_error(path);
    }
}

// Does nothing on Windows, where apply_stamp_to_closed_file() sets the attributes by path.
void apply_stamp_to_open_file(const FileHandle& /*file*/, const FileStamp& /*stamp*/, const fs::path& /*path*/) {}

// Opens the existing file for writing without changing it: a file that can't be written, such as a
// read-only one, throws here, before any work depends on it.
FileStamp writable_file_stamp(const fs::path& path)
{
    refuse_by_attributes(path, path);
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (!retry_passing_locks(path, [&] {
            handle = CreateFileW(native_path(path).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
            return handle != INVALID_HANDLE_VALUE;
        })) {
        throw_last_system_error(path);
    }
    const FileHandle file(reinterpret_cast<std::intptr_t>(handle));
    refuse_unless_disk_file(handle, path);
    return read_stamp(file, path);
}

// Has no answer for any target on Windows; look_before_replacing() goes straight to the look by
// steps.
std::optional<ReplacedFile> look_before_replacing_plain_name(const fs::path& /*target*/)
{
    return std::nullopt;
}

ReplacedFile look_before_replacing(const fs::path& target)
{
    return look_before_replacing_by_steps(target);
}

void rename_replacing(const fs::path& from, const fs::path& to)
{
    // MOVEFILE_COPY_ALLOWED is left out, so a move to another volume fails instead of turning into
    // a copy that could stop halfway.
    if (!retry_passing_locks(to, [&] {
            return MoveFileExW(native_path(from).c_str(), native_path(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
        })) {
        throw_last_system_error(to);
    }
}

bool rename_if_absent(const fs::path& from, const fs::path& to)
{
    // Without MOVEFILE_REPLACE_EXISTING the system itself refuses a taken name. A separate check
    // beforehand would leave a gap in which another program could create the file.
    if (retry_passing_locks(to,
                            [&] { return MoveFileExW(native_path(from).c_str(), native_path(to).c_str(), 0) != 0; })) {
        return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        return false;
    }
    SetLastError(error);
    throw_last_system_error(to);
}

// Gives the file at `from` a second name, `to`, but only if it is a plain file with a single name
// so far. A folder, a file that already has two names and one that can't be opened all give
// not_linked; a reparse point gives from_link, and a taken `to` gives exists.
LinkResult link_if_absent(const fs::path& from, const fs::path& to) noexcept
{
    // The name itself is opened, not what a reparse point at it leads to.
    HANDLE file = CreateFileW(native_path(from).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return LinkResult::not_linked;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool looked = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (looked && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return LinkResult::from_link;
    }
    const bool single_name =
        looked && info.nNumberOfLinks == 1 && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (!single_name) {
        return LinkResult::not_linked;
    }
    // The lock test looks at `from`, which exists; a free `to` would have no attributes to judge
    // by.
    if (retry_passing_locks(
            from, [&] { return CreateHardLinkW(native_path(to).c_str(), native_path(from).c_str(), nullptr) != 0; })) {
        return LinkResult::linked;
    }
    const DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? LinkResult::exists : LinkResult::not_linked;
}

// Treats a reparse point at `from` like any other file that can't be linked; the other results
// pass through.
LinkResult link_new_name(const fs::path& from, const fs::path& to) noexcept
{
    const LinkResult result = link_if_absent(from, to);
    return result == LinkResult::from_link ? LinkResult::not_linked : result;
}

bool remove_file_quietly(const fs::path& path) noexcept
{
    const std::wstring native = native_path(path).native();
    // DeleteFileW refuses a read-only file, so the attributes are cleared first. The result of
    // this call isn't looked at: the delete decides.
    SetFileAttributesW(native.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(native.c_str()) != 0;
}

}  // namespace modfix
