#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/ini_text.h"
#include "base/report.h"
#include "io/file_system.h"

namespace modfix {

// The face lightmap stage for the INI file `ini_file` whose content, already
// read, is `ini`: redirects its face lightmap lines (redirect_lightmap_lines),
// extracts each texture that a redirected line names into the mod's Textures
// folder, backs the INI file up, saves it in the encoding it came in and
// reports each step; `ini` then holds what was saved, as a new read of the
// file would give it. On any failure the error is reported and the INI file
// and `ini` are left as they were. Returns true only when the stage saved the INI file.
//
// `final_version`, when given, is asked with the redirected text just
// before the save: a text that it returns is what the caller is sure to
// save next, so the stage saves that one instead and the file is written
// once (`saved_final` is then set; `ini` still holds the redirected text).
// Should that save fail, the stage saves the redirected text after all, so
// that the outcome and the report are those of the two saves.
bool apply_lightmap_fix(FileSystem& files, const std::filesystem::path& ini_file, IniText& ini, Report& report,
                        const std::function<std::optional<std::string>(const std::string&)>& final_version = {},
                        bool* saved_final = nullptr);

}  // namespace modfix
