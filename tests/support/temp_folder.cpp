/*
 * Makes a uniquely named folder below the system's temporary folder, or below the current one if
 * that can't be found, and on destruction removes it unless the running test has failed.
 */
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <string>
#include <system_error>

namespace modfix::testing {

namespace fs = std::filesystem;

TempFolder::TempFolder()
{
    // Shared by all instances in the process, so two folders made within one clock tick still get
    // different names.
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error) {
        base = fs::current_path();
    }
    path_ = base / ("modfix-test-" + std::to_string(stamp) + "-" + std::to_string(counter.fetch_add(1)));
    fs::create_directories(path_);
}

TempFolder::~TempFolder()
{
    if (::testing::Test::HasFailure()) {
        std::cerr << "Kept the files of the failed case in " << path_.string() << "\n";
        return;
    }
    std::error_code error;
    // Undo read-only marks that a case may have set, so that removal works.
    for (auto it = fs::recursive_directory_iterator(path_, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        // An error here ends the loop, but remove_all still runs and neither one throws out of the
        // destructor.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    fs::remove_all(path_, error);
}

}  // namespace modfix::testing
