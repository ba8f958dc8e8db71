#include "modes/restore_backups.h"

#include <gtest/gtest.h>

namespace modfix {
namespace {

TEST(RestoreBackups, KnowsTheBackupsThisProgramMakes)
{
    const std::optional<std::string> none;
    const struct {
        const char* backup;
        std::optional<std::string> restored;
    } cases[] = {
        {"DISABLED Character.ini.bak", "Character.ini"},
        {"DISABLED Mod.INI.bak", "Mod.INI"},
        {"Body.blend.buf.bak", "Body.blend.buf"},
        {"Body.Blend.BUF.bak", "Body.Blend.BUF"},
        {"blend_extra.buf.txt.bak", "blend_extra.buf.txt"},
        {"notes.bak", none},
        {"Character.ini.bak", none},                // no DISABLED prefix
        {"disabled Character.ini.bak", none},       // not the prefix as written
        {"DISABLED Character.ini.BAK", none},       // not the suffix as written
        {"DISABLED desktop.ini.bak", none},         // discovery leaves desktop.ini alone
        {"DISABLED DISABLED A.ini.bak.bak", none},  // not an INI name inside
        {"Body.blend.buf.bak.bak", none},           // a backup's backup: none is made
        {"Body.blend.buf", none},
        {"Body.blend.bak", none},
        {"DISABLED Character.ini", none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(restored_name(c.backup), c.restored) << c.backup;
    }
}

}  // namespace
}  // namespace modfix
