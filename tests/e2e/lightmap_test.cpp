// The face lightmap stage: redirected lines, the textures it extracts from the
// shipped archive, and what happens when it can't.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "e2e/e2e_support.h"
#include "support/temp_folder.h"

namespace modfix::e2e {
namespace {

namespace fs = std::filesystem;
using modfix::testing::TempFolder;

// Both names serve twice below: as the file name expected under Textures and as the key for the
// shipped bytes. The expected INI texts spell the same names out in full, so a renamed texture has
// to change there too.
constexpr const char* lightmap_texture = "FixFaceLightmap t=aeb47e33.dds";
constexpr const char* frisca_texture = "FixFaceLightMapFrisca t=0bd3b5ab.dds";

// The run goes through both stages in order: redirect the filename lines, extracting a texture for
// each trigger, then rewrite the hash line. The transcript pins that order, with both extractions
// ahead of the backup and the backup ahead of the edit.
TEST(Lightmap, RedirectsBothKindsExtractsBothTexturesAndBacksUpFirst)
{
    const TempFolder mods;
    const fs::path mod = mods.path() / "Mod";
    // Two lines must be redirected and two must not. The indented line loses its tab and its
    // trailing comment because the whole line is replaced; the capital "Filename" line and the
    // line with 435D999A stay as they are. The last line has no line break, yet the saved text
    // ends with one.
    const std::string ini =
        "[TextureOverrideFace]\n"
        "hash = 435d999a\n"
        "\tfilename = Textures/Face t=435d999a.dds ; old\n"
        "Filename = Textures/Face t=435d999a.dds\n"
        "filename = Textures/Other 435D999A.dds\n"
        "filename = Textures/Frisca t=28708ab8.dds";
    write_file(mod / "Mod.ini", ini);
    // With a copy already in place, the run has to overwrite it; the comparison with the shipped
    // bytes would fail if an existing texture were kept.
    write_file(mod / "Textures" / frisca_texture, "an older copy");
    // Without this folder the pass would end at "Meshes folder not found" and the file would not
    // be counted as processed.
    fs::create_directories(mod / "Meshes");

    const ProgramRun run = run_program(mods.path(), "\n");
    // The old hash also survives in the capital "Filename" line, but only the hash line counts,
    // hence 1 occurrence. The backup is announced once although two stages change the file.
    EXPECT_EQ(run.output,
              default_transcript(1,
                                 {
                                     "Processing INI file: " + shown(mod / "Mod.ini"),
                                     std::string("Extracted texture: ") + lightmap_texture,
                                     std::string("Extracted texture: ") + frisca_texture,
                                     "Backup created: " + shown(mod / "DISABLED Mod.ini.bak"),
                                     "Applying lightmap fix to: Mod.ini",
                                     "Found 435d999a (1 valid occurrences) ------> Match! to aeb47e33 for Quessa, "
                                     "ArvoLen, Emberil, Quessa!",
                                     "File: Mod.ini has been modified!",
                                     separator(),
                                 },
                                 1));
    EXPECT_EQ(read_file(mod / "Mod.ini"), written_text("[TextureOverrideFace]\n"
                                                       "hash = aeb47e33\n"
                                                       "filename = Textures/FixFaceLightmap t=aeb47e33.dds\n"
                                                       "Filename = Textures/Face t=435d999a.dds\n"
                                                       "filename = Textures/Other 435D999A.dds\n"
                                                       "filename = Textures/FixFaceLightMapFrisca t=0bd3b5ab.dds\n"));
    // The backup must hold the text from before either stage, not the text between the two.
    EXPECT_EQ(read_file(mod / "DISABLED Mod.ini.bak"), ini);
    EXPECT_EQ(read_file(mod / "Textures" / lightmap_texture), shipped_texture(lightmap_texture));
    EXPECT_EQ(read_file(mod / "Textures" / frisca_texture), shipped_texture(frisca_texture));
    if (!windows_program()) {
        // A new file gets the bits that every program gives one (0666 less
        // the umask); one that replaced another keeps that one's.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // The umask can only be read by setting it, so it is set to 0 and put back at once. With a
        // mask of 022, for example, the expected mode is 0666 & ~022 = 0644. Only this texture is
        // checked, as the other one replaced a file.
        EXPECT_EQ(static_cast<mode_t>(fs::status(mod / "Textures" / lightmap_texture).permissions()),
                  static_cast<mode_t>(0666U & ~mask));
    }
    // The listing is compared whole, so a stray temporary file would fail the test. Names sort by
    // byte value: "LightMap" comes before "Lightmap" because M precedes m.
    EXPECT_EQ(tree_listing(mods.path()),
              (std::vector<std::string>{"Mod/", "Mod/DISABLED Mod.ini.bak", "Mod/Meshes/", "Mod/Mod.ini",
                                        "Mod/Textures/", std::string("Mod/Textures/") + frisca_texture,
                                        std::string("Mod/Textures/") + lightmap_texture}));

    // Run again: the replacement lines hold no trigger.
    const ProgramRun again = run_program(mods.path(), "\n");
    // Three lines come before the body and "Processing INI file" is the fourth, so index 4 holds
    // the first thing said about the file. The size check stops the test before an index past the
    // end.
    ASSERT_GE(again.output.size(), 5U);
    EXPECT_EQ(again.output[4], "File: Mod.ini had no matches for lightmap fix. Skipping");
    // A second run must not back up the file it has already fixed, or the original text would be
    // lost.
    EXPECT_EQ(read_file(mod / "DISABLED Mod.ini.bak"), ini);
}

TEST(Lightmap, ASaveOfBothStagesIsOneWriteAndFailedSavesAreReportedWhereEachStageSaves)
{
    std::string why;
    // Both halves need to watch or disturb system calls, which not every machine allows.
    if (!can_trace(why)) {
        GTEST_SKIP() << why;
    }
    // Each stage has exactly one line to change here, so both have a reason to save.
    const std::string ini = "[TextureOverrideFace]\nhash = 435d999a\nfilename = Textures/Face t=435d999a.dds\n";
    const std::string fixed =
        "[TextureOverrideFace]\nhash = aeb47e33\nfilename = Textures/FixFaceLightmap t=aeb47e33.dds\n";
    const std::string found =
        "Found 435d999a (1 valid occurrences) ------> Match! to aeb47e33 for Quessa, ArvoLen, Emberil, Quessa!";
    {
        const TempFolder mods;
        const fs::path mod = mods.path() / "Mod";
        write_file(mod / "Mod.ini", ini);
        fs::create_directories(mod / "Meshes");
        const std::vector<std::string> trace = traced_calls(mods.path(), "\n", "renameat");
        // A save puts the new text in place by renaming a file onto Mod.ini, so counting those
        // renames counts the saves. A save per stage would give 2.
        EXPECT_EQ(renames_onto(trace, mods.path(), mod / "Mod.ini"), 1U);
        EXPECT_EQ(read_file(mod / "Mod.ini"), written_text(fixed));
        EXPECT_EQ(read_file(mod / "DISABLED Mod.ini.bak"), ini);
    }
    {
        // Every save of the file fails (each rename after the texture's):
        // each stage reports its own.
        const TempFolder mods;
        const fs::path mod = mods.path() / "Mod";
        write_file(mod / "Mod.ini", ini);
        fs::create_directories(mod / "Meshes");
        RunOptions options;
        // The trace goes to /dev/null to keep it out of the output under test. The first renameat
        // succeeds, which is the texture's, and from the second on each fails with EACCES. That
        // count relies on no other renameat coming first. The backup is still created, so it does
        // not depend on a rename that succeeds.
        options.wrapper = {"strace",
                           "-f",
                           "-qq",
                           "-o",
                           "/dev/null",
                           "-e",
                           "trace=renameat",
                           "-e",
                           "inject=renameat:error=EACCES:when=2+"};
        const ProgramRun run = run_program_with(mods.path(), "\n", options);
        const std::string refused = "Permission denied: " + shown(mod / "Mod.ini");
        // The lightmap stage creates the backup and fails; the hash stage then finds that backup,
        // keeps it and fails as well. Two errors are printed, but the summary gets the file once,
        // with 0 processed.
        std::vector<std::string> expected =
            default_transcript(1,
                               {
                                   "Processing INI file: " + shown(mod / "Mod.ini"),
                                   std::string("Extracted texture: ") + lightmap_texture,
                                   "Backup created: " + shown(mod / "DISABLED Mod.ini.bak"),
                                   "Error processing file: Mod.ini",
                                   refused,
                                   found,
                                   "Backup already exists, keeping it: " + shown(mod / "DISABLED Mod.ini.bak"),
                                   "Error processing file: Mod.ini",
                                   refused,
                               },
                               0, {mod / "Mod.ini"});
        // The report file can't take its name either: every rename fails.
        std::replace(expected.begin(), expected.end(), std::string("The whole report is in: {report file}"),
                     "The report could not be saved: Permission denied: " + shown(mods.path() / "modfix-log.txt"));
        EXPECT_EQ(run.output, expected);
        EXPECT_EQ(read_file(mod / "Mod.ini"), ini);
        // The backup stays behind after the failed saves and still matches the untouched INI file.
        EXPECT_EQ(read_file(mod / "DISABLED Mod.ini.bak"), ini);
    }
}

// The redirected line is saved before the Meshes folder is looked for, so the file does change
// although the summary counts 0 processed.
TEST(Lightmap, SavesEvenWithoutMeshesButTheFileIsNotCounted)
{
    const TempFolder mods;
    const fs::path mod = mods.path() / "Mod";
    write_file(mod / "Mod.ini", "filename = Textures/Face t=28708ab8.dds\n");

    const ProgramRun run = run_program(mods.path(), "\n");
    EXPECT_EQ(run.output, default_transcript(1,
                                             {
                                                 "Processing INI file: " + shown(mod / "Mod.ini"),
                                                 std::string("Extracted texture: ") + frisca_texture,
                                                 "Backup created: " + shown(mod / "DISABLED Mod.ini.bak"),
                                                 "Applying lightmap fix to: Mod.ini",
                                                 "Meshes folder not found in directory: " + shown(mod),
                                             },
                                             0));
    EXPECT_EQ(read_file(mod / "Mod.ini"), written_text("filename = Textures/FixFaceLightMapFrisca t=0bd3b5ab.dds\n"));
    EXPECT_EQ(read_file(mod / "Textures" / frisca_texture), shipped_texture(frisca_texture));
}

TEST(Lightmap, MissingArchiveOrTexturesFileLeavesTheIniFileAlone)
{
    const TempFolder place;
    // The mods sit beside the program's copy rather than around it, so the two folders that are
    // searched for the archive are distinct and both lack it.
    const fs::path mods = place.path() / "mods";
    const fs::path mod = mods / "Mod";
    // One line for each stage: the filename line needs a texture from the archive, while the hash
    // line can be rewritten without it.
    const std::string ini = "filename = Textures/Face t=435d999a.dds\nhash = be84b775\n";
    write_file(mod / "Mod.ini", ini);
    fs::create_directories(mod / "Meshes");

    const ProgramRun run = run_program_copy(place.path() / "program", mods, "\n");
    ASSERT_GE(run.output.size(), 7U);
    EXPECT_EQ(run.output[4], "Error processing file: Mod.ini");
    EXPECT_EQ(run.output[5], "FixTexture.zip not found in " + shown(place.path() / "program") + " or in " + shown(mods)
                                 + ". Put FixTexture.zip next to modfix.exe.");
    // The pass goes on with the file as it was, so the stage's change isn't
    // counted but hash rewriting still applies.
    EXPECT_EQ(run.output[6], "Found be84b775 (1 valid occurrences) ------> Match! to e8b5a730 for Nomadra (Female)!");
    // This backup comes from the hash stage's save, since the lightmap stage failed before it had
    // anything to save.
    EXPECT_EQ(read_file(mod / "DISABLED Mod.ini.bak"), ini);
    EXPECT_EQ(read_file(mod / "Mod.ini"), written_text("filename = Textures/Face t=435d999a.dds\nhash = e8b5a730\n"));
    // The folder is created even though no texture can be extracted, and it is not removed again;
    // what matters is that no partial texture is left in it.
    EXPECT_TRUE(fs::is_directory(mod / "Textures"));
    EXPECT_TRUE(fs::is_empty(mod / "Textures"));

    // Textures is a file: the texture can't be written.
    const TempFolder other;
    const fs::path mod2 = other.path() / "Mod";
    write_file(mod2 / "Mod.ini", "filename = t=435d999a.dds\n");
    write_file(mod2 / "Textures", "a file");
    const ProgramRun blocked = run_program(other.path(), "\n");
    // Index 5 holds the reason for the error and is left unchecked. Index 6 shows that the pass
    // went on past the failed stage until it missed the Meshes folder.
    ASSERT_GE(blocked.output.size(), 7U);
    EXPECT_EQ(blocked.output[4], "Error processing file: Mod.ini");
    EXPECT_EQ(blocked.output[6], "Meshes folder not found in directory: " + shown(mod2));
    EXPECT_EQ(read_file(mod2 / "Mod.ini"), "filename = t=435d999a.dds\n");
    // Extraction comes before the backup, and no hash line asks for a save here, so nothing
    // creates one.
    EXPECT_FALSE(fs::exists(mod2 / "DISABLED Mod.ini.bak"));
}

}  // namespace
}  // namespace modfix::e2e
