/*
 * Tells what stands at a path, lists and creates folders, and works out full paths through the
 * Windows API. Questions about an entry's kind meet in look_at(), which reads the attributes and
 * opens the entry only to follow a link or to get its identity; list_folder() and create_folders()
 * rely on it through path_kind(). real_path() resolves the longest leading part of a path that can
 * be opened. Errors are read from GetLastError() right after a failure and put back before
 * throwing, as other calls may come between.
 */
#include "io/native_file_system.h"

#include <string>
#include <string_view>
#include <system_error>

#include "io/io_error.h"
#include "io/native_file.h"

#include <windows.h>

namespace modfix {

namespace fs = std::filesystem;

namespace {

bool is_folder_attribute(DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Symbolic links, junctions and the like stand for another entry: their
// reparse tags carry the name-surrogate bit. Other reparse points (cloud
// placeholders, deduplicated files) are the entry itself. Wine leaves the tag
// 0 for the POSIX links it shows; no real tag is 0.
bool is_link_entry(const WIN32_FIND_DATAW& data)
{
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return false;
    }
    // The find data holds a reparse tag in dwReserved0 only for reparse points, hence the test
    // above.
    return data.dwReserved0 == 0 || IsReparseTagNameSurrogate(data.dwReserved0);
}

// What is at `path`: the attributes tell what the name is, and where it is a
// link an open of what it points at tells what that is. With
// `with_identity`, something that is no folder is opened for its identity
// too.
Look look_at(const fs::path& path, bool with_identity)
{
    Look look;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(native_path(path).c_str(), GetFileExInfoStandard, &data) == 0) {
        const DWORD error = GetLastError();
        // These four mean that nothing is there, and `look` goes back as it was made. Any other
        // failure leaves open what is there, so it is reported as an error with its text.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_INVALID_NAME
            && error != ERROR_BAD_NETPATH) {
            SetLastError(error);
            look.kind = PathKind::error;
            look.error = last_system_error_text();
        }
        return look;
    }
    look.exists_at_all = true;
    // These attributes come without a reparse tag, so any reparse point counts as a link here,
    // cloud placeholders too, unlike in is_link_entry(). The open below then tells what it leads
    // to.
    look.is_link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (!look.is_link) {
        if (is_folder_attribute(data.dwFileAttributes)) {
            look.kind = PathKind::folder;
            return look;
        }
        const bool device = (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0;
        look.kind = device ? PathKind::other : PathKind::file;
        if (!device) {
            // A high half of 1 and a low half of 0 make 4294967296 bytes, 4 GiB.
            look.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32U) | data.nFileSizeLow;
        }
        // path_kind() needs no identity, so a plain file costs it a single system call.
        if (!with_identity) {
            return look;
        }
    }
    // Follow the link (or find the identity): open what the name leads to.
    HANDLE handle = CreateFileW(native_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    BOOL ok = FALSE;
    if (handle != INVALID_HANDLE_VALUE) {
        ok = GetFileInformationByHandle(handle, &info);
        CloseHandle(handle);
    }
    // A plain file that can't be opened keeps the kind and size its attributes gave and merely
    // lacks an identity. For a dead link exists_at_all stays true, which tells it from a free
    // name.
    if (ok == 0) {
        if (look.is_link) {
            look.kind = PathKind::missing;  // a link that points nowhere
        }
        return look;
    }
    if (look.is_link) {
        look.kind = is_folder_attribute(info.dwFileAttributes) ? PathKind::folder : PathKind::file;
        if (look.kind == PathKind::file) {
            look.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32U) | info.nFileSizeLow;
        }
    }
    // Folders get no identity here, also when reached through a link; file_identity() gives one
    // for them.
    if (with_identity && look.kind != PathKind::folder) {
        look.identity = FileIdentity{info.dwVolumeSerialNumber,
                                     (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32U) | info.nFileIndexLow};
    }
    return look;
}

}  // namespace

Look look(const fs::path& path)
{
    return look_at(path, true);
}

PathKind path_kind(const fs::path& path)
{
    return look_at(path, false).kind;
}

// In doubt the answer is yes: if the attributes can't be read for a reason other than a missing
// entry, such as denied access, a link can't be ruled out.
bool may_be_link(const fs::path& path)
{
    const DWORD attributes = GetFileAttributesW(native_path(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    }
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

// The attributes are those of the name itself, so a link that points nowhere exists here although
// path_kind() calls it missing.
bool path_exists_at_all(const fs::path& path)
{
    return GetFileAttributesW(native_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

fs::path link_target(const fs::path& path)
{
    // Links in mod folders are rare on Windows, and MoveFileExW replaces a
    // link to a file like any other name; keep the path as given.
    return path;
}

fs::path follow_links_as_text(const fs::path& path)
{
    return path;
}

namespace {

// The final path of the existing file or folder at `path`, links and
// junctions resolved; nothing when it can't be opened.
std::optional<fs::path> final_path(const fs::path& path)
{
    // Access 0 asks for no more than information about the entry, so it doesn't clash with
    // programs that have the file open unshared. Without FILE_FLAG_BACKUP_SEMANTICS a folder
    // couldn't be opened.
    HANDLE handle = CreateFileW(native_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    // If the buffer is too small, the call returns the size needed and a second call follows.
    // Should the path have grown again by then, the result is nothing rather than a cut-off path.
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    }
    CloseHandle(handle);
    if (length == 0 || length >= buffer.size()) {
        return std::nullopt;
    }
    buffer.resize(length);
    // \\?\UNC\server\share becomes \\server\share, and \\?\C:\mods becomes C:\mods. The longer
    // prefix has to be tested first, as it begins with the shorter one.
    if (buffer.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        buffer = L"\\\\" + buffer.substr(8);
    } else if (buffer.rfind(L"\\\\?\\", 0) == 0) {
        buffer = buffer.substr(4);
    }
    return fs::path(buffer);
}

}  // namespace

void anchor_paths_below(const fs::path& folder)
{
    (void)folder;  // the Windows calls take whole paths
}

// Also works for a path whose end doesn't exist yet. Take C:\link\new\a.txt, where C:\link leads
// to D:\mods and has no "new" in it: a.txt and then "new" move into `rest`, C:\link resolves, and
// the result is D:\mods\new\a.txt.
fs::path real_path(const fs::path& path)
{
    fs::path existing = path.lexically_normal();
    fs::path rest;
    for (;;) {
        if (const std::optional<fs::path> resolved = final_path(existing)) {
            return rest.empty() ? *resolved : (*resolved / rest).lexically_normal();
        }
        // Only a root or nothing is left, and the parent of a root is the root itself: without
        // this exit the loop would never end.
        if (!existing.has_relative_path()) {
            return path;
        }
        // The first name is taken alone, since joining it to an empty path would add a trailing
        // separator.
        rest = rest.empty() ? existing.filename() : existing.filename() / rest;
        existing = existing.parent_path();
    }
}

// Compares text only: links and ".." aren't resolved, so both paths have to come in the same form.
// A folder counts as inside itself.
bool path_is_inside(const fs::path& path, const fs::path& folder)
{
    // Windows names don't tell upper from lower case.
    const std::wstring inner = fs::path(path).make_preferred().native();
    std::wstring outer = fs::path(folder).make_preferred().native();
    while (outer.size() > 1 && outer.back() == L'\\') {
        outer.pop_back();
    }
    // The length test comes first, as the comparison reads as many characters of `inner` as
    // `outer` has.
    if (inner.size() < outer.size()
        || CompareStringOrdinal(inner.data(), static_cast<int>(outer.size()), outer.data(),
                                static_cast<int>(outer.size()), TRUE)
               != CSTR_EQUAL) {
        return false;
    }
    // The match has to end at a whole name: C:\mods2\a begins with C:\mods but isn't inside it.
    return inner.size() == outer.size() || inner[outer.size()] == L'\\';
}

// Links are followed, so two names that lead to the same file or folder give equal identities.
std::optional<FileIdentity> file_identity(const fs::path& path)
{
    HANDLE handle = CreateFileW(native_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const BOOL ok = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    if (ok == 0) {
        return std::nullopt;
    }
    FileIdentity identity;
    identity.device = info.dwVolumeSerialNumber;
    identity.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32U) | info.nFileIndexLow;
    return identity;
}

FolderListing list_folder(const fs::path& folder)
{
    std::wstring pattern = native_path(folder).native();
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') {
        pattern += L'\\';
    }
    pattern += L'*';
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        // The root of an empty drive lists nothing, not even "." and "..".
        if (GetLastError() == ERROR_FILE_NOT_FOUND && path_kind(folder) == PathKind::folder) {
            return {};
        }
        throw_last_system_error(folder);
    }
    FolderListing entries;
    do {
        const std::wstring_view name = data.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        const bool is_link = is_link_entry(data);
        bool is_folder = is_folder_attribute(data.dwFileAttributes);
        bool is_regular_file = !is_folder && (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
        // The find data describes the link, not its target, so the target's kind is looked up
        // separately. A dead link is added as neither a folder nor a regular file.
        if (is_link) {
            const PathKind target = path_kind(folder / name);
            is_folder = target == PathKind::folder;
            is_regular_file = target == PathKind::file;
        }
        entries.add(name, is_folder, is_link, is_regular_file);
    } while (FindNextFileW(find, &data) != 0);
    // Read before FindClose, which may change it. Any error but the normal end means the listing
    // broke off, and then it throws rather than return part of the entries.
    const DWORD error = GetLastError();
    FindClose(find);
    if (error != ERROR_NO_MORE_FILES) {
        SetLastError(error);
        throw_last_system_error(folder);
    }
    return entries;
}

void create_folders(const fs::path& folder)
{
    const PathKind kind = path_kind(folder);
    if (kind == PathKind::folder) {
        return;
    }
    // A file at the name ends here, and so does a dead link: its kind is missing, but the name is
    // taken.
    if (kind != PathKind::missing || path_exists_at_all(folder)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        throw_last_system_error(folder);
    }
    const fs::path parent = folder.parent_path();
    // Missing parents are made first, from the top down. The recursion ends at an existing folder,
    // at a root, which is its own parent, or at a single relative name, whose parent is empty.
    if (!parent.empty() && parent != folder) {
        create_folders(parent);
    }
    if (CreateDirectoryW(native_path(folder).c_str(), nullptr) == 0) {
        const DWORD error = GetLastError();
        // Another process may have made the folder since the look above, which serves just as
        // well.
        if (error == ERROR_ALREADY_EXISTS && path_kind(folder) == PathKind::folder) {
            return;
        }
        SetLastError(error);
        throw_last_system_error(folder);
    }
}

fs::path current_folder()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) {
            throw_last_system_error(fs::path(L"."));
        }
        // A length below the buffer's size is a complete path without its closing null; otherwise
        // it is the size needed. The loop asks again because the current folder may change between
        // two calls.
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(length + 1);
    }
    if (buffer.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        buffer = L"\\\\" + buffer.substr(8);
    } else if (buffer.rfind(L"\\\\?\\", 0) == 0) {
        buffer = buffer.substr(4);
    }
    return {buffer};
}

fs::path absolute_path(const fs::path& path)
{
    // The system's own rules, so that "D:mods" and "\\mods" work as in a console.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (length == 0) {
            throw_last_system_error(path);
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(length + 1);
    }
    fs::path absolute(buffer);
    if (!absolute.has_filename() && absolute.has_relative_path()) {
        absolute = absolute.parent_path();
    }
    return absolute;
}

fs::path executable_file()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        // An empty path stands for "not known"; resource_folders() then leaves the program's
        // folder out.
        if (length == 0) {
            return {};
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        // Unlike the calls above, GetModuleFileNameW cuts a long path short and doesn't tell the
        // size needed, so the buffer doubles: 260, 520, 1040 characters.
        buffer.resize(buffer.size() * 2);
    }
    // A network path keeps its prefix: cutting four characters off \\?\UNC\server\share would
    // leave UNC\server\share, a relative path.
    if (buffer.rfind(L"\\\\?\\", 0) == 0 && buffer.rfind(L"\\\\?\\UNC\\", 0) != 0) {
        buffer = buffer.substr(4);
    }
    return {buffer};
}

}  // namespace modfix
