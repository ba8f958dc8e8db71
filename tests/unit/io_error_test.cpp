// The plain words that the platform error layer gives a file that may not be
// written and a file that another program holds, whatever call failed on it.

#include "io/io_error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/path_text.h"
#include "support/advice_texts.h"
#include "support/temp_folder.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace modfix {
namespace {

namespace fs = std::filesystem;
#ifdef _WIN32
using testing::in_use_text;
#endif
using testing::read_only_text;
using testing::TempFolder;

// The error that throw_system_failure() throws for `path`.
Error failure_at(SystemFailure failure, const fs::path& path)
{
    try {
        throw_system_failure(failure, path);
    } catch (const Error& error) {
        return error;
    }
}

void write_file_for_test(const fs::path& path)
{
    std::ofstream(path, std::ios::binary) << "hash = 83ced9f7\n";
}

TEST(IoError, AccessDeniedToAFileWithoutWritePermissionIsToldAsReadOnly)
{
    const TempFolder folder;
    const fs::path read_only = folder.path() / "Mod.ini";
    const fs::path writable = folder.path() / "Other.ini";
    for (const fs::path& file : {read_only, writable}) {
        write_file_for_test(file);
    }
    fs::permissions(read_only, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);

    const Error refused = failure_at(SystemFailure::access_denied, read_only);
    EXPECT_EQ(std::string(refused.what()), read_only_text(path_text(read_only)));
    EXPECT_EQ(refused.path(), read_only);
    EXPECT_FALSE(refused.reason().empty());

    // Access denied elsewhere keeps the system's own text: the file may be
    // written, the path is a folder, or nothing is there.
    for (const fs::path& path : {writable, folder.path(), folder.path() / "gone.ini"}) {
        const Error plain = failure_at(SystemFailure::access_denied, path);
        EXPECT_EQ(std::string(plain.what()), plain.reason() + ": " + path_text(path)) << path_text(path);
    }
    // Another failure of the read-only file is not read-only's fault.
    const Error missing = failure_at(SystemFailure::no_file, read_only);
    EXPECT_EQ(std::string(missing.what()), missing.reason() + ": " + path_text(read_only));
}

#ifdef _WIN32
TEST(IoError, SharingAndLockViolationsAreToldAsInUse)
{
    const TempFolder folder;
    const fs::path buffer = folder.path() / "A.blend.buf";
    for (const DWORD code : {DWORD{ERROR_SHARING_VIOLATION}, DWORD{ERROR_LOCK_VIOLATION}}) {
        try {
            SetLastError(code);
            throw_last_system_error(buffer);
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()), in_use_text(path_text(buffer))) << code;
            EXPECT_NE(error.reason(), std::string(error.what()));
        }
    }
}
#endif

}  // namespace
}  // namespace modfix
