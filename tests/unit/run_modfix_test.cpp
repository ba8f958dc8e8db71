// The guard around a whole run: no error leaves the program unreported.

#include "app/run_modfix.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace modfix {
namespace {

TEST(RunGuarded, PassesTheStatusOfARunThatEnds)
{
    std::vector<std::string> reported;
    // Status 2 differs from the 1 that an escaping error gives, so it can only come from the run
    // itself.
    EXPECT_EQ(run_guarded([] { return 2; }, [&](std::string_view line) { reported.emplace_back(line); }), 2);
    EXPECT_TRUE(reported.empty());
}

TEST(RunGuarded, AnEscapingErrorIsReportedInOneLineWithStatusOne)
{
    std::vector<std::string> reported;
    const auto report = [&](std::string_view line) { reported.emplace_back(line); };
    // A lambda that only throws would be deduced to return void, hence the explicit int. The
    // thrown 42 is no std::exception and carries no text, so the line falls back to "unknown
    // failure".
    EXPECT_EQ(run_guarded([]() -> int { throw std::length_error("basic_string::_M_create"); }, report), 1);
    EXPECT_EQ(run_guarded([]() -> int { throw 42; }, report), 1);
    EXPECT_EQ(reported, (std::vector<std::string>{"Unexpected error: basic_string::_M_create",
                                                  "Unexpected error: unknown failure"}));
}

}  // namespace
}  // namespace modfix
