/*
 * Checks that generated feed pages are repeatable, hold the right items and have the form that the
 * decoder expects. Markup is made item by item from the options and an index, and a page is the
 * markup of a range of items, escaped and wrapped. The tests therefore look at both levels: raw
 * markup for the mix of items, and whole pages for ranges, escaping and the length of the tail.
 */
#include "feed_generator.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kelpmoor::sim {
namespace {

std::size_t occurrences(std::string_view text, std::string_view what) {
    std::size_t count = 0;
    // The search resumes one character after the last hit, so overlapping matches count as well:
    // "aa" occurs twice in "aaa".
    for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

FeedOptions feed_of(std::size_t total, std::uint64_t seed = 7) {
    FeedOptions options;
    options.total_items = total;
    options.seed = seed;
    return options;
}

TEST(FeedGenerator, SameOptionsGiveSameBytes) {
    EXPECT_EQ(generate_feed_page(feed_of(300), 100, 100),
              generate_feed_page(feed_of(300), 100, 100));
    EXPECT_NE(generate_feed_page(feed_of(300, 1), 0, 100),
              generate_feed_page(feed_of(300, 2), 0, 100));
    // An item does not depend on the feed's length or on the page it stands in.
    EXPECT_EQ(generate_item_markup(feed_of(10), 5), generate_item_markup(feed_of(5000), 5));
    // A page is nothing more than its items joined in order and wrapped: offset 5 with count 2
    // gives items 5 and 6.
    EXPECT_EQ(generate_feed_page(feed_of(300), 5, 2),
              wrap_feed_page(generate_item_markup(feed_of(300), 5) +
                             generate_item_markup(feed_of(300), 6)));
}

// A range is clipped to the feed: 250 items from offset 200 leave 50, even if 100 are asked for.
// An offset of 9000 must give none, though the unsigned difference 250 - 9000 would wrap to a huge
// number.
TEST(FeedGenerator, PagesHoldTheItemsOfTheirRange) {
    const struct {
        std::size_t total, offset, count, items;
    } cases[] = {
        {250, 0, 100, 100}, {250, 200, 100, 50}, {250, 249, 10, 1},
        {250, 250, 10, 0},  {250, 9000, 10, 0},  {0, 0, 100, 0},
    };
    for (const auto& c : cases) {
        const std::string page = generate_feed_page(feed_of(c.total), c.offset, c.count);
        EXPECT_EQ(occurrences(page, "f-single f-s-s"), c.items)
            << c.total << " items, offset " << c.offset << ", count " << c.count;
    }
}

// The wrapper's own text must not contain "img" or "li" either, so finding one of them in a page
// means that it holds an item.
TEST(FeedGenerator, PagePastTheEndHasNoItemMarkup) {
    const std::string page = generate_feed_page(feed_of(20), 20, 10);
    EXPECT_EQ(page.find("img"), std::string::npos);
    EXPECT_EQ(page.find("li"), std::string::npos);
    EXPECT_NE(page.find("html:''"), std::string::npos);
}

TEST(FeedGenerator, EveryItemShowsAnImageTag) {
    const FeedOptions options = feed_of(400);
    // Pages of one item are used so that an item without an image cannot hide behind its
    // neighbours.
    for (std::size_t offset = 0; offset < options.total_items; ++offset) {
        ASSERT_NE(generate_feed_page(options, offset, 1).find("img"), std::string::npos) << offset;
    }
}

TEST(FeedGenerator, MarkupIsEscapedAndTheTailOutlastsTheCut) {
    const std::string page = generate_feed_page(feed_of(100), 0, 100);
    const auto start = page.find("html:'");
    const auto end = page.rfind("',");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    // The markup starts after the six characters of the marker and stops before the closing quote,
    // which is the last one followed by a comma.
    const std::string_view markup = std::string_view(page).substr(start + 6, end - start - 6);
    EXPECT_EQ(markup.find_first_of("<>\n"), std::string_view::npos);
    // More than 37 characters follow the closing quote, so cutting 37 from the end cannot reach
    // the markup.
    EXPECT_GT(page.size() - end - 1, 37u);
    EXPECT_NE(markup.find("\\x3C"), std::string_view::npos);
    EXPECT_NE(markup.find("\\x26"), std::string_view::npos);
    EXPECT_NE(markup.find("\\/"), std::string_view::npos);
}

TEST(FeedGenerator, FeedMixesTheKindsOfItems) {
    const FeedOptions options = feed_of(500);
    std::string markup;
    for (std::size_t i = 0; i < options.total_items; ++i)
        markup += generate_item_markup(options, i);
    const std::size_t items = options.total_items;
    // Gives matches per 100 items, rounded down, and not the percentage of items that match, since
    // one item may match several times. With 500 items, a result above 10 needs at least 55
    // matches. The seed is fixed, so the counts do not vary between runs.
    const auto share = [&](std::string_view what) {
        return occurrences(markup, what) * 100 / items;
    };
    EXPECT_GT(share(options.login_name + " ："), 10u);
    EXPECT_GT(share("留言："), 5u);
    EXPECT_GT(share("转发 "), 5u);
    EXPECT_GT(share("class=\"img-item"), 25u);
    EXPECT_LT(share("class=\"img-item"), 55u);
    EXPECT_GT(share("comments-content font-b"), 20u);
    EXPECT_GT(share("&nbsp;"), 10u);
    EXPECT_GE(occurrences(markup, "!/m/"), 1u);
    EXPECT_GE(occurrences(markup, "/m&amp;ek=1&amp;kp=1"), 1u);
    EXPECT_GE(occurrences(markup, "昨天"), 1u);
    const std::size_t authors = occurrences(markup, "class=\"f-name q_namecard");
    // Fewer matches than items means that at least one item has no such name, while the next check
    // requires more than 450 of them.
    EXPECT_LT(authors, items);
    EXPECT_GT(authors, items * 9 / 10);
}

}  // namespace
}  // namespace kelpmoor::sim
