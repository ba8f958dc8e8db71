#pragma once

#include <string>

namespace modfix::testing {

// The description of a blend buffer whose length isn't a multiple of 8.
inline const std::string invalid_length_text =
    "Invalid blend file length: the file is damaged or is not a blend buffer. Reinstall the mod, then run modfix "
    "again.";

// The description of a file that may not be written, named as `shown_path`.
inline std::string read_only_text(const std::string& shown_path)
{
    return shown_path + " is read-only. Clear Read-only in the file's Properties and run modfix again.";
}

// The description of a file that another program holds, named as `shown_path`.
inline std::string in_use_text(const std::string& shown_path)
{
    return shown_path
           + " is in use by another program. Close the game and any program that has the file open, then run modfix "
             "again.";
}

}  // namespace modfix::testing
