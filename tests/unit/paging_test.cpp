/*
 * Checks the paging arithmetic and the reading of a typed page number; the tests share no state.
 * Two tables of rows drive parameterized suites, and a plain test probes the slices at the edges
 * of the list. Throughout, pages count from 1 and a slice runs from begin up to but not including
 * end.
 */
#include "model/paging.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace kelpmoor {
namespace {

struct PagesCase {
    std::size_t count;
    int page_size;
    int pages;
};

class TotalPages : public testing::TestWithParam<PagesCase> {};

TEST_P(TotalPages, FollowsTheFloorFormula) {
    const PagesCase c = GetParam();
    EXPECT_EQ(total_pages(c.count, c.page_size), c.pages);
}

// Twelve items in pages of 5 need 3 pages, the last holding 2. Page sizes of 0 and -2 behave like
// 1, so 3 items give 3 pages and nothing divides by zero.
INSTANTIATE_TEST_SUITE_P(Cases, TotalPages,
                         testing::Values(PagesCase{0, 5, 0}, PagesCase{1, 5, 1}, PagesCase{5, 5, 1},
                                         PagesCase{6, 5, 2}, PagesCase{12, 4, 3},
                                         PagesCase{12, 5, 3}, PagesCase{12, 1, 12},
                                         PagesCase{0, 0, 0}, PagesCase{3, 0, 3},
                                         PagesCase{3, -2, 3}));

TEST(PageSlice, CutsAtTheEndAndIsEmptyOutsideTheList) {
    EXPECT_EQ(page_slice(12, 5, 1).begin, 0u);
    EXPECT_EQ(page_slice(12, 5, 1).end, 5u);
    EXPECT_EQ(page_slice(12, 5, 3).begin, 10u);
    EXPECT_EQ(page_slice(12, 5, 3).end, 12u);
    // Page 4 would begin at 15, past the 12 items. The test asks that the slice be empty and
    // leaves open where it sits.
    EXPECT_EQ(page_slice(12, 5, 4).begin, page_slice(12, 5, 4).end);
    EXPECT_EQ(page_slice(0, 5, 1).begin, page_slice(0, 5, 1).end);
    EXPECT_EQ(page_slice(12, 5, 0).end, 0u);
    // A page size of 0 is taken as 1, so page 2 is the single index 1.
    EXPECT_EQ(page_slice(3, 0, 2).begin, 1u);
    EXPECT_EQ(page_slice(3, 0, 2).end, 2u);
}

struct JumpCase {
    std::string name;
    std::string text;
    // Empty means the text is refused, which is different from a number 0 that was read.
    std::optional<std::int64_t> number;
};

class ReadPageNumber : public testing::TestWithParam<JumpCase> {};

TEST_P(ReadPageNumber, ReadsWholeDecimalNumbersOnly) {
    EXPECT_EQ(read_page_number(GetParam().text), GetParam().number);
}

// The run of nines in the table exceeds 64 bits and must stop at this value instead of wrapping.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// The row names become test names, so they must be unique and hold only letters, digits and
// underscores. One underscore between digits is skipped, making "1_0" read as 10, while "1__0" is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadPageNumber,
    testing::Values(
        JumpCase{"plain", "3", 3}, JumpCase{"blanks_around", "  3\t\n", 3},
        JumpCase{"ideographic_space", "\u30003\u3000", 3}, JumpCase{"plus", "+3", 3},
        JumpCase{"minus", "-1", -1}, JumpCase{"zero", "0", 0}, JumpCase{"leading_zeros", "007", 7},
        JumpCase{"full_width", "\uFF13", 3}, JumpCase{"full_width_two", "\uFF11\uFF12", 12},
        JumpCase{"arabic_indic", "\u0663", 3}, JumpCase{"devanagari", "\u0967\u0966", 10},
        JumpCase{"mathematical_bold", "\U0001D7D1", 3}, JumpCase{"underscore_between", "1_0", 10},
        JumpCase{"huge_clamped", "99999999999999999999999", kMax},
        JumpCase{"empty", "", std::nullopt}, JumpCase{"blank", "   ", std::nullopt},
        JumpCase{"letters", "abc", std::nullopt}, JumpCase{"sign_alone", "-", std::nullopt},
        JumpCase{"two_signs", "+-3", std::nullopt},
        JumpCase{"blank_after_sign", "+ 3", std::nullopt},
        JumpCase{"inner_blank", "1 2", std::nullopt},
        JumpCase{"decimal_point", "2.0", std::nullopt},
        JumpCase{"leading_underscore", "_1", std::nullopt},
        JumpCase{"trailing_underscore", "1_", std::nullopt},
        JumpCase{"double_underscore", "1__0", std::nullopt},
        JumpCase{"underscore_after_sign", "+_1", std::nullopt},
        JumpCase{"chinese_numeral", "三", std::nullopt},
        JumpCase{"superscript", "\u00B3", std::nullopt},
        JumpCase{"malformed_utf8", "3\xFF", std::nullopt}),
    [](const testing::TestParamInfo<JumpCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kelpmoor
