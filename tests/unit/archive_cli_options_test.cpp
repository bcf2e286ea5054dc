// The command line's archive commands as options: what is taken and what refused.
#include <gtest/gtest.h>

#include "cli/archive_commands.h"
#include "cli/cli_options.h"

namespace kelpmoor::cli {
namespace {

// Every row is parsed on its own and must give either options or an error text, not both and not
// neither: the two expectations compare opposite facts with the same flag.
TEST(ArchiveOptions, TakesTheArchiveCommandsAndRefusesWhatTheyCannotUse) {
    // An option is judged together with its command. --new-only passes with --out alone but not
    // after archive export, and --formats passes for export but not for search.
    const struct {
        std::vector<std::string> arguments;
        bool usable;
    } cases[] = {
        {{"archive", "list"}, true},
        {{"archive", "stats", "--account", "10001", "--out", "备份"}, true},
        {{"archive", "export", "--formats", "json,md"}, true},
        {{"archive", "search", "生日", "快乐", "-q"}, true},
        {{"archive"}, false},
        {{"archive", "delete"}, false},
        {{"archive", "search"}, false},
        {{"archive", "list", "extra"}, false},
        {{"archive", "list", "--demo"}, false},
        {{"archive", "export", "--new-only"}, false},
        {{"--new-only", "--out", "备份"}, true},
        {{"--new-only=yes"}, false},
        {{"archive", "search", "猫", "--formats", "json"}, false},
        {{"archive", "stats", "--login-timeout", "5"}, false},
        {{"archive", "stats", "--account", "12ab"}, false},
        {{"--account", "10001"}, false},
        {{"list"}, false},
    };
    for (const auto& [arguments, usable] : cases) {
        const ParsedOptions parsed = parse_cli_options(arguments);
        EXPECT_EQ(parsed.options.has_value(), usable) << ::testing::PrintToString(arguments);
        EXPECT_EQ(parsed.error.empty(), usable) << parsed.error;
    }
    // The words after the command are kept apart and in their order, and --account=5 is read like
    // the form with a separate value.
    const auto search = parse_cli_options({"archive", "search", "生日", "快乐", "--account=5"});
    ASSERT_TRUE(search.options);
    EXPECT_EQ(search.options->command, CliCommand::archive_search);
    EXPECT_EQ(search.options->search_words, (std::vector<std::string>{"生日", "快乐"}));
    EXPECT_EQ(search.options->account, "5");
    EXPECT_TRUE(parse_cli_options({"--demo", "--new-only"}).options->new_only);
    EXPECT_FALSE(parse_cli_options({"--demo"}).options->new_only);
}

TEST(ArchiveOptions, MarksTheMatchesInSafeText) {
    // Ranges count bytes and leave out their end: 祝你 takes 6 bytes, so {6, 12} is 生日. The escape
    // byte becomes U+FFFD, which is EF BF BD in UTF-8, so the rest of the sequence stays plain
    // text.
    EXPECT_EQ(marked_text("祝你生日快乐\x1b[2J", {{6, 12}}, false),
              "祝你【生日】快乐\xEF\xBF\xBD[2J");
    // With the flag true the match is wrapped in terminal codes for bold yellow and a reset, in
    // place of the brackets.
    EXPECT_EQ(marked_text("ab", {{0, 1}}, true), "\x1b[1;33ma\x1b[0mb");
}

}  // namespace
}  // namespace kelpmoor::cli
