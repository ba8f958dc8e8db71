#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace modfix {

// The one failure of this program: a reason and, when a file is concerned,
// its path, and what the player can do about it. what() is "{reason}:
// {path}. {advice}" (without the parts that are empty), the form in which
// every failure is reported.
class Error : public std::exception {
public:
    explicit Error(std::string reason, std::filesystem::path path = {}, std::string_view advice = {});

    // A failure told whole in the player's words: what() is `description` as
    // it stands ("{path} is read-only. ..."); reason() and path() as above.
    static Error described(std::string reason, std::filesystem::path path, std::string description);

    // What went wrong, without the path ("Permission denied").
    [[nodiscard]] const std::string& reason() const { return reason_; }

    // The file concerned; empty when none is.
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

    // What the player can do about it; empty when nothing is said.
    [[nodiscard]] const std::string& advice() const { return advice_; }

    [[nodiscard]] const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string reason_;
    std::filesystem::path path_;
    std::string advice_;
    std::string what_;
};

}  // namespace modfix
