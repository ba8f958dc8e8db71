/*
 * Checks by a table which file names count as a mod's ini file.
 */
#include "rules/collect_ini_files.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace modfix {
namespace {

TEST(CollectIniFiles, ModIniName)
{
    struct Case {
        std::string_view name;
        bool kept;
    };
    // The ending counts in any case but must come last and have its dot, so "mod.ini.bak" and
    // "ini" are both refused.
    const std::vector<Case> cases = {
        {"Mod.INI", true},
        {"a.ini", true},
        {"merged.Ini", true},
        {"desktop.ini", false},
        {"NTUSER.INI", false},
        {"My Desktop Pack.ini", false},
        {"disabled_old.ini", false},
        {"DISABLED A.ini.bak", false},
        {"mod.ini.bak", false},
        {"mod.txt", false},
        {"ini", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_mod_ini_name(c.name), c.kept) << c.name;
    }
}

}  // namespace
}  // namespace modfix
