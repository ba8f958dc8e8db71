/*
 * Composes the whole message at construction, so that what() only hands out a stored string and
 * can be noexcept.
 */
#include "base/error.h"

#include <utility>

#include "base/path_text.h"

namespace modfix {

// The parameters are moved from first, so what_, declared last, is built from the members.
Error::Error(std::string reason, std::filesystem::path path, std::string_view advice)
    : reason_(std::move(reason)),
      path_(std::move(path)),
      advice_(advice),
      what_(path_.empty() ? reason_ : reason_ + ": " + path_text(path_))
{
    if (!advice_.empty()) {
        what_ += ". ";
        what_ += advice_;
    }
}

Error Error::described(std::string reason, std::filesystem::path path, std::string description)
{
    Error error(std::move(reason), std::move(path));
    // Replaces the composed text; advice() stays empty.
    error.what_ = std::move(description);
    return error;
}

}  // namespace modfix
