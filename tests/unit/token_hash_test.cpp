#include "service/token_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace kelpmoor {
namespace {

struct HashCase {
    std::string text;
    std::uint32_t bkn;
    std::uint32_t ptqr;
};

// Expected values come from unbounded integer arithmetic masked at the end.
const HashCase hash_cases[] = {
    {"", 5381, 0},
    {"abc", 193485963, 108966},
    {"abcdef", 1900596090, 1768539829},
    {"你", 197893, 20320},  // the code point 0x4F60, not its three bytes
    {"你好qzone", 1632395855, 1569506538},
    {"😀", 306085, 128512},  // four bytes, one code point above U+FFFF
    {"@QbV8kL1u9x*ZrT0Wn5pYcHs3-Fm2dGe7AjK4oXiU6vB", 1832484056, 1754129491},
    {std::string(1000, 'x'), 422665925, 789735616},
    {"\xEF\xBF\xBD", 243106, 65533},  // a real U+FFFD
    {"\xFF", 243106, 65533},          // a malformed byte counts as U+FFFD
    {"a\xE4\xBD"
     "b",
     195645317, 2268320},  // a cut-off sequence is one U+FFFD
};

TEST(TokenHash, TimesThirtyThreeOverCodePoints) {
    for (const auto& c : hash_cases) {
        EXPECT_EQ(bkn(c.text), c.bkn) << c.text;
        EXPECT_EQ(ptqrToken(c.text), c.ptqr) << c.text;
    }
}

}  // namespace
}  // namespace kelpmoor
