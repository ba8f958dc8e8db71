/*
 * Runs plan_ini_edit on small INI texts and compares the whole plan: whether a filename line was
 * redirected, the final text, the report lines and the remap keys. The rows show that redirection
 * comes first and that the other results are taken from the text it leaves.
 */
#include "fixes/ini_edit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace modfix {
namespace {

TEST(IniEdit, TheHashRewriteAndTheRemapKeysAreThoseOfTheRedirectedText)
{
    struct Case {
        const char* name;
        std::string text;
        bool redirected;
        std::string final_text;
        std::vector<std::string> lines;
        // A bit set: d8decbca alone gives 2, and together with 83ced9f7 it gives 3.
        std::uint32_t remap_keys = 0;
    };
    // In the second row 28708ab8 stands on two lines, but the filename line is replaced before
    // hashes are counted, so the report says 1 occurrence. In the fourth, 435d999a redirects
    // nothing because it is not on a filename line.
    const std::vector<Case> cases = {
        {"nothing to redirect: the text itself is rewritten",
         "hash = be84b775\nfilename = a.dds\n",
         false,
         "hash = e8b5a730\nfilename = a.dds\n",
         {"Found be84b775 (1 valid occurrences) ------> Match! to e8b5a730 for Nomadra (Female)!"}},
        {"a redirected line and a hash line of the same trigger",
         "hash = 28708ab8\n\tfilename = Textures/F t=28708ab8.dds",
         true,
         "hash = 0bd3b5ab\nfilename = Textures/FixFaceLightMapFrisca t=0bd3b5ab.dds\n",
         {"Found 28708ab8 (1 valid occurrences) ------> Match! to 0bd3b5ab for Frisca!"}},
        {"nothing for either", "; nothing\n", false, "; nothing\n", {}},
        {"both remap keys, and a trigger on no filename line",
         "; 435d999a\nib = d8decbca\nvb = 83ced9f7\n",
         false,
         "; 435d999a\nib = d8decbca\nvb = 83ced9f7\n",
         {},
         3},
        {"a remap key on the redirected line alone: gone with it",
         "filename = 83ced9f7 435d999a.dds\n",
         true,
         "filename = Textures/FixFaceLightmap t=aeb47e33.dds\n",
         {},
         0},
        {"a remap key beside a redirected line: kept",
         "filename = 435d999a.dds\n; d8decbca\n",
         true,
         "filename = Textures/FixFaceLightmap t=aeb47e33.dds\n; d8decbca\n",
         {},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IniEdit edit = plan_ini_edit(c.text);
        EXPECT_EQ(edit.lightmap.redirected, c.redirected);
        EXPECT_EQ(edit.final_text, c.final_text);
        EXPECT_EQ(edit.hash_lines, c.lines);
        EXPECT_EQ(edit.remap_keys, c.remap_keys);
    }
}

}  // namespace
}  // namespace modfix
