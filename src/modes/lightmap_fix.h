#pragma once

#include <filesystem>
#include <string_view>

#include "base/ini_text.h"
#include "base/report.h"
#include "fixes/lightmap_rule.h"
#include "io/file_system.h"

namespace modfix {

// The face lightmap stage for the INI file `ini_file`, whose lines were
// redirected beforehand as `rewrite` says (redirect_lightmap_lines). When
// none was, reports that the file had no matches. Otherwise extracts each
// texture that a redirected line names into the mod's Textures folder,
// backs the INI file up, saves `saved_text` in `encoding` (the redirected
// text, or what the pass makes of it next, so that the file is written
// once) and reports each step. On any failure the error is reported and the
// INI file is left as it was. Returns true only when the stage saved the INI
// file.
bool apply_lightmap_fix(FileSystem& files, const std::filesystem::path& ini_file, const LightmapRewrite& rewrite,
                        std::string_view saved_text, TextEncoding encoding, Report& report);

}  // namespace modfix
