#pragma once

#include <filesystem>

namespace modfix::testing {

// A new empty folder for one test case. Removed with everything in it when
// the case passes; kept, and its path printed, when the case failed, so the
// files can be looked at.
class TempFolder {
public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace modfix::testing
