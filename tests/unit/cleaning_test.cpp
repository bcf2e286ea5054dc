/*
 * Checks the cleaning of a harvested feed, from the text and needle search helpers up to whole
 * runs of clean_content. Small hand-built harvests pin single rules: the ranking by author, the
 * merging of repeated friends and texts, the newest-first order, and the sorting into four
 * categories with its text edits. A deliberately plain reference then checks the same steps on
 * random feeds with varying thread counts. The last tests run cleaning through a ContentStore,
 * where failures are logged, results belong to a generation, and snapshots may be read while
 * cleaning runs.
 */
#include "model/cleaning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "model/content_store.h"
#include "model/log.h"
#include "model/summary.h"
#include "model/text_search.h"

namespace kelpmoor {
namespace {

// The own-post separator " ：" is a space and U+FF1A FULLWIDTH COLON.
static_assert(std::string_view(" ：") == " \xEF\xBC\x9A");

// Noon of the given day in January 2020 with the smaller fields at zero, so a larger d is newer
// and two calls with the same d tie in the sort.
DateTime day(int d) {
    return DateTime{2020, 1, d, 12, 0, 0, 0};
}

// Builds a raw harvest the way the harvest driver leaves it: every item in feed order, and the
// author of every item that names one appended to friends.
class RawHarvest {
  public:
    // Returns the very object stored in the feed, so a test can change it before cleaning and
    // compare pointers afterwards. A null author leaves friends untouched, and a missing text or
    // time is stored as missing, not as a default.
    std::shared_ptr<Message> add(UserPtr author, std::optional<std::string> content,
                                 std::optional<DateTime> time = std::nullopt) {
        auto message = std::make_shared<Message>();
        message->user = author;
        message->content = std::move(content);
        message->time = time;
        data.all_messages.push_back(message);
        if (author) data.friends.push_back(author);
        return message;
    }

    ContentData data;
};

// Makes a new object on every call. Two users with equal uin and name still differ as pointers,
// which the tests use to tell which object survived a merge.
UserPtr user(std::string uin, std::optional<std::string> name) {
    return std::make_shared<User>(std::move(uin), std::move(name));
}

using fixtures::LogCapture;

TEST(RemoveEvery, NonOverlappingLeftToRightWithoutRescan) {
    struct Case {
        std::string text, needle, expected;
    };
    // In "aabb" the match at index 1 is cut, and the outer "a" and "b" then form a new "ab" that
    // must stay, since the scan does not go back. "aaa" loses its first two letters, not the last
    // two. An empty needle leaves the text unchanged.
    const std::vector<Case> cases = {
        {"aabb", "ab", "ab"},         {"aaa", "aa", "a"},     {"abab", "ab", ""},
        {"xyz", "", "xyz"},           {"", "a", ""},          {"ab ：c", "ab ：", "c"},
        {"你好你好吗", "你好", "吗"}, {"abc", "abcd", "abc"}, {"xab", "ab", "x"},
        {"abxab", "b", "axa"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        std::vector<TextCut> cuts;
        // Each cut is relative to the text as the earlier cuts left it. For "abab" minus "ab" both
        // cuts are at 0; giving the second one as 2, its place in the original text, would fail
        // the replay below.
        remove_every(text, c.needle, &cuts);
        EXPECT_EQ(text, c.expected) << c.text << " minus " << c.needle;
        // The cuts, made in order, delete the needle each time and leave the same text.
        std::string replayed = c.text;
        for (const TextCut& cut : cuts) {
            EXPECT_EQ(replayed.substr(cut.at, cut.length), c.needle) << c.text;
            replayed.erase(cut.at, cut.length);
        }
        EXPECT_EQ(replayed, c.expected) << c.text << " replayed";
    }
}

// The one-scan search against one search per needle, on texts of every length around the scan's
// sixteen-byte steps, with needles at the ends, split over a step, or of one byte or none.
TEST(NeedleSet, FindsWhatASearchPerNeedleFinds) {
    // The lone byte E7 is the first byte of "留", so texts contain starts of a needle that never
    // complete. Such texts also need not be valid UTF-8.
    const std::vector<std::string> pieces = {"留言", "转发", "测试", "a", "ab", " ：", "\xE7", "x"};
    // The first three sets differ in the last needle: two characters, one byte, or empty. In the
    // fourth, the pieces can supply the start "测试" of "测试用户" but never the whole, so a search that
    // stops at a matching prefix is caught.
    const std::vector<std::array<std::string, 3>> needle_sets = {{"留言", "转发", "测试"},
                                                                 {"留言", "转发", "a"},
                                                                 {"留言", "转发", ""},
                                                                 {"ab", "ba", "测试用户"}};
    // The seed is constant and the numbers are used directly, without a distribution, so the same
    // texts come up on every run and platform.
    std::mt19937 random(7);
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        // Whole pieces are appended until the length is reached, so a text may overshoot: from 38
        // bytes a six-byte piece gives 44. A length of 0 gives the empty text.
        const std::size_t length = random() % 40;
        while (text.size() < length) text += pieces[random() % pieces.size()];
        for (const auto& needles : needle_sets) {
            const NeedleSet set({needles[0], needles[1], needles[2]});
            // Bit k stands for needle k: a text holding the first and third needles but not the
            // second gives binary 101, that is 5.
            unsigned expected = 0;
            for (unsigned k = 0; k < 3; ++k) {
                if (contains(text, needles[k])) expected |= 1u << k;
            }
            EXPECT_EQ(set.occurring(text), expected) << text << " / " << needles[2];
        }
    }
}

TEST(Cleaning, DuplicateTextKeepsFirstPositionWithObjectOfLastOccurrence) {
    RawHarvest raw;
    raw.data.now_login_user = user("1", "我");
    auto alice = user("2", "alice");
    auto bob = user("3", "bob");
    // All three items have the same time, so the sort by time moves nothing and the order left by
    // the merging of repeated texts shows in the result.
    const auto first = raw.add(alice, "same", day(1));
    const auto middle = raw.add(bob, "other", day(1));
    const auto last = raw.add(bob, "same", day(1));
    last->images = "http://pic";

    clean_content(raw.data);

    ASSERT_EQ(raw.data.all_messages.size(), 2u);
    EXPECT_EQ(raw.data.all_messages[0], last);
    EXPECT_EQ(raw.data.all_messages[1], middle);
    EXPECT_NE(raw.data.all_messages[0], first);
    EXPECT_EQ(raw.data.all_messages[0]->user, bob);
    // Authors are counted on the raw feed, before repeated texts are merged. Bob has two items,
    // and alice keeps her count of 1 although her only item was replaced by bob's.
    ASSERT_EQ(raw.data.most_interactive_user.size(), 2u);
    EXPECT_EQ(raw.data.most_interactive_user[0].uin, "3");
    EXPECT_EQ(raw.data.most_interactive_user[0].count, 2);
    EXPECT_EQ(raw.data.most_interactive_user[1].count, 1);
}

TEST(Cleaning, ItemsWithoutTextAreCountedButListedNowhere) {
    RawHarvest raw;
    raw.data.now_login_user = user("1", "我");
    auto alice = user("2", "alice");
    // A missing text and an empty one both count towards the author, which gives alice 2. The item
    // without an author adds to nobody's count, and the null entry must be skipped without being
    // read.
    raw.add(alice, std::nullopt);
    raw.add(alice, "");
    raw.add(nullptr, std::nullopt);
    raw.data.all_messages.push_back(nullptr);

    clean_content(raw.data);

    EXPECT_TRUE(raw.data.all_messages.empty());
    for (const auto* list :
         {&raw.data.leaves, &raw.data.forward, &raw.data.user_says, &raw.data.other}) {
        EXPECT_TRUE(list->empty());
    }
    ASSERT_EQ(raw.data.most_interactive_user.size(), 1u);
    EXPECT_EQ(raw.data.most_interactive_user[0].count, 2);
    ASSERT_EQ(raw.data.friends.size(), 1u);
}

TEST(Cleaning, RankingKeepsTenHighestWithTiesByFirstAppearance) {
    RawHarvest raw;
    raw.data.now_login_user = user("100", "我");
    std::vector<UserPtr> authors;
    // Twelve authors with one item each set the order of first appearance, 200 to 211. The texts
    // differ so that no merging is involved.
    for (int i = 0; i < 12; ++i) {
        authors.push_back(user(std::to_string(200 + i), std::string(1, 'a' + i)));
        raw.add(authors[i], std::to_string(1000 + i));
    }
    // 4 and 7 tie at three items; 4 was met first, although 7 comes first in the later items.
    for (int i : {7, 4, 7, 4, 11}) raw.add(authors[i], std::nullopt);
    // The login user is counted like anyone else.
    raw.add(raw.data.now_login_user, "mine");
    // With "mine" this makes four items. The login user appears last in the feed but ranks first,
    // because appearance only decides between equal counts.
    for (int i = 0; i < 3; ++i) raw.add(raw.data.now_login_user, std::nullopt);

    clean_content(raw.data);

    const auto& ranking = raw.data.most_interactive_user;
    ASSERT_EQ(ranking.size(), 10u);
    // Thirteen keys compete for ten places. After 100, 204, 207 and 211 come the authors with one
    // item in order of appearance, so 208, 209 and 210 drop out.
    const std::vector<std::string> expected_uins = {"100", "204", "207", "211", "200",
                                                    "201", "202", "203", "205", "206"};
    const std::vector<std::int64_t> expected_counts = {4, 3, 3, 2, 1, 1, 1, 1, 1, 1};
    for (std::size_t i = 0; i < ranking.size(); ++i) {
        EXPECT_EQ(ranking[i].uin, expected_uins[i]) << "rank " << i;
        EXPECT_EQ(ranking[i].count, expected_counts[i]) << "rank " << i;
    }
    EXPECT_EQ(ranking[1].username, "e");
}

TEST(Cleaning, SameUinUnderTwoNamesIsTwoRankingKeysButOneFriend) {
    RawHarvest raw;
    raw.data.now_login_user = user("1", "我");
    // The ranking key is uin and name together, and a missing name is not the same key as an empty
    // one. Uin 42 therefore gives four keys here, while the friends list goes by uin alone.
    auto old_name = user("42", "old");
    auto nameless = user("42", std::nullopt);
    auto empty_name = user("42", "");
    auto other = user("7", "x");
    auto new_name = user("42", "new");
    raw.add(old_name, "a");
    raw.add(other, "b");
    raw.add(nameless, "c");
    raw.add(empty_name, "d");
    raw.add(new_name, "e");
    raw.add(old_name, "f");

    clean_content(raw.data);

    const auto& ranking = raw.data.most_interactive_user;
    ASSERT_EQ(ranking.size(), 5u);
    // Only "old" has two items, the first and the last; the other four keys tie at 1 and follow in
    // order of first appearance.
    EXPECT_EQ(ranking[0].username, "old");
    EXPECT_EQ(ranking[0].count, 2);
    EXPECT_EQ(ranking[1].uin, "7");
    EXPECT_EQ(ranking[2].username, std::nullopt);
    EXPECT_EQ(ranking[3].username, "");
    EXPECT_EQ(ranking[4].username, "new");

    ASSERT_EQ(raw.data.friends.size(), 2u);
    EXPECT_EQ(raw.data.friends[0], old_name);  // the last one appended for uin 42
    EXPECT_EQ(raw.data.friends[1], other);
}

TEST(Cleaning, FriendsKeepFirstPositionAndLastObject) {
    RawHarvest raw;
    auto a1 = user("1", "a");
    auto b = user("2", "b");
    auto a2 = user("1", "a again");
    // Friends are set directly, without items, so this shows the list being merged on its own. The
    // null entry is dropped, and a2 takes over the place of a1 ahead of b.
    raw.data.friends = {a1, b, a2, nullptr};

    clean_content(raw.data);

    ASSERT_EQ(raw.data.friends.size(), 2u);
    EXPECT_EQ(raw.data.friends[0], a2);
    EXPECT_EQ(raw.data.friends[1], b);
}

// One text to classify: who is logged in, whether the item names an author, and the category and
// text expected after the edits.
struct ClassifyCase {
    const char* label;
    std::string login_name;
    std::string text;
    bool has_author;
    std::string category;  // "leaves", "forward", "user_says" or "other"
    std::string expected_text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ClassifyCase. Without it a parameter would be printed as raw bytes.
void PrintTo(const ClassifyCase& c, std::ostream* out) {
    *out << c.label;
}

class Classification : public testing::TestWithParam<ClassifyCase> {};

TEST_P(Classification, SortsIntoFirstMatchingCategoryAndEditsText) {
    const auto& c = GetParam();
    RawHarvest raw;
    const auto login = user("1", c.login_name);
    raw.data.now_login_user = login;
    // The author is never the login user, so a changed author is visible in the result.
    const auto author = c.has_author ? user("2", "friend") : nullptr;
    const auto message = raw.add(author, c.text);

    clean_content(raw.data);

    const std::vector<std::pair<std::string, const std::vector<MessagePtr>*>> lists = {
        {"leaves", &raw.data.leaves},
        {"forward", &raw.data.forward},
        {"user_says", &raw.data.user_says},
        {"other", &raw.data.other}};
    // The message must be in the expected list and in no other, and the list must hold the same
    // object as all_messages, not a copy.
    for (const auto& [name, list] : lists) {
        if (name == c.category) {
            ASSERT_EQ(list->size(), 1u) << name;
            EXPECT_EQ((*list)[0], raw.data.all_messages.at(0));
        } else {
            EXPECT_TRUE(list->empty()) << name;
        }
    }
    ASSERT_EQ(raw.data.all_messages.size(), 1u);
    const MessagePtr& cleaned = raw.data.all_messages[0];
    EXPECT_EQ(cleaned->content, c.expected_text);
    // An own post is assigned to the login user, even when the raw item had no author. In the
    // other categories the author stays as it was, including a missing one.
    EXPECT_EQ(cleaned->user, c.category == "user_says" ? login : author);
    // The raw item may be in another thread's snapshot: an edit makes a new item, so the raw one
    // is unchanged, and an item without edits stays the same object.
    EXPECT_EQ(message->content, c.text);
    EXPECT_EQ(message->user, author);
    EXPECT_EQ(cleaned == message, cleaned->content == c.text && cleaned->user == author);
}

// For "aabb留言" with name "ab", the first pass leaves "ab留言" and the second "留言"; a forward gets
// one pass and keeps "ab转发". In "N ：hello N" the name with separator goes before the bare name,
// otherwise " ：" would be left over. An empty name occurs in every text, so unmarked texts become
// own posts and lose each " ：", while marked texts stay unchanged. The labels become test names,
// so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, Classification,
    testing::Values(
        ClassifyCase{"guestbook_beats_forward", "N", "留言转发", true, "leaves", "留言转发"},
        ClassifyCase{"forward_beats_own_name", "N", "N转发了", true, "forward", "转发了"},
        ClassifyCase{"guestbook_two_passes", "ab", "aabb留言", true, "leaves", "留言"},
        ClassifyCase{"forward_one_pass", "ab", "aabb转发", true, "forward", "ab转发"},
        ClassifyCase{"own_post_separator", "N", "N ：hello N", true, "user_says", "hello "},
        ClassifyCase{"own_post_ascii_colon_stays", "N", "N: hi", true, "user_says", ": hi"},
        ClassifyCase{"own_post_without_author", "N", "N ：x", false, "user_says", "x"},
        ClassifyCase{"other_keeps_text", "N", "hello", true, "other", "hello"},
        ClassifyCase{"other_keeps_missing_author", "N", "hello", false, "other", "hello"},
        ClassifyCase{"empty_name_own_post", "", "a ：b ：", true, "user_says", "ab"},
        ClassifyCase{"empty_name_guestbook_unchanged", "", "留言 ：", true, "leaves", "留言 ："},
        ClassifyCase{"empty_name_forward_unchanged", "", "转发 ：", true, "forward", "转发 ："}),
    [](const testing::TestParamInfo<ClassifyCase>& info) { return std::string(info.param.label); });

TEST(Cleaning, SortsNewestFirstWithMissingTimesLastInOrder) {
    RawHarvest raw;
    raw.data.now_login_user = user("1", "我");
    auto friend_user = user("2", "f");
    const auto older = raw.add(friend_user, "older", day(2));
    const auto untimed_a = raw.add(friend_user, "untimed a");
    const auto newest_a = raw.add(friend_user, "newest a 留言", day(3));
    const auto untimed_b = raw.add(friend_user, "untimed b 我");
    // Every field but the year is higher than in the 2020 items, so the year has to be compared
    // first.
    const auto oldest = raw.add(friend_user, "oldest 转发", DateTime{1999, 12, 31, 23, 59, 59, 1});
    const auto newest_b = raw.add(friend_user, "newest b", day(3));
    // Differs from day(2) only in the last field, so it must sort just ahead of "older" although
    // it was added after it.
    const auto micro_later = raw.add(friend_user, "micro", DateTime{2020, 1, 2, 12, 0, 0, 1});

    clean_content(raw.data);

    // The own post lost the login name, so it is a new item; the others are the raw objects.
    const auto& own = raw.data.all_messages.at(6);
    EXPECT_EQ(own->content, "untimed b ");
    EXPECT_EQ(own->time, untimed_b->time);
    const std::vector<MessagePtr> expected = {newest_a, newest_b,  micro_later, older,
                                              oldest,   untimed_a, own};
    EXPECT_EQ(raw.data.all_messages, expected);
    // Each category list repeats the order of all_messages: newest first, ties in feed order,
    // missing times at the end.
    EXPECT_EQ(raw.data.other, (std::vector<MessagePtr>{newest_b, micro_later, older, untimed_a}));
    EXPECT_EQ(raw.data.leaves, (std::vector<MessagePtr>{newest_a}));
    EXPECT_EQ(raw.data.forward, (std::vector<MessagePtr>{oldest}));
    EXPECT_EQ(raw.data.user_says, (std::vector<MessagePtr>{own}));
}

TEST(Cleaning, TimesWithOutOfRangeFieldsStillSortFieldByField) {
    RawHarvest raw;
    raw.data.now_login_user = user("1", "我");
    const auto march = raw.add(nullptr, "march", DateTime{2020, 3, 1, 0, 0, 0, 0});
    const auto untimed = raw.add(nullptr, "untimed");
    // The month is compared as it stands. If 20 were carried over into the next year it would mean
    // August 2021 and sort ahead of "next year"; here it must come after it and before March 2020.
    const auto month_twenty = raw.add(nullptr, "month twenty", DateTime{2020, 20, 1, 0, 0, 0, 0});
    const auto far_future = raw.add(nullptr, "far future", DateTime{300000, 1, 1, 0, 0, 0, 0});
    const auto next_year = raw.add(nullptr, "next year", DateTime{2021, 1, 1, 0, 0, 0, 0});

    clean_content(raw.data);

    EXPECT_EQ(raw.data.all_messages,
              (std::vector<MessagePtr>{far_future, next_year, month_twenty, march, untimed}));
    EXPECT_EQ(raw.data.other, raw.data.all_messages);
}

// Cleaning as plainly as it can be written, one step after another, to compare the real one with.
struct ReferenceResult {
    std::vector<RankingEntry> ranking;
    std::vector<UserPtr> friends;
    // This and the next two vectors are filled together, so index i is the same message in all
    // three.
    std::vector<Message> items;       // newest first, edited
    std::vector<MessagePtr> sources;  // the raw object of each item
    std::vector<std::string> categories;
};

// Works on copies and leaves raw as it is, so it has to run before clean_content changes the same
// data. The login user must exist and have a name, because both are dereferenced without a check.
ReferenceResult reference_clean(const ContentData& raw) {
    ReferenceResult result;
    using Key = std::pair<std::string, std::optional<std::string>>;
    // A vector with a linear search keeps the keys in order of first appearance. The stable sort
    // by count below relies on that to settle ties.
    std::vector<std::pair<Key, std::int64_t>> counts;
    for (const auto& message : raw.all_messages) {
        if (!message || !message->user) continue;
        const Key key{message->user->uin, message->user->username};
        auto it = std::find_if(counts.begin(), counts.end(),
                               [&](const auto& entry) { return entry.first == key; });
        if (it == counts.end()) {
            counts.push_back({key, 1});
        } else {
            ++it->second;
        }
    }
    std::stable_sort(counts.begin(), counts.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    for (std::size_t i = 0; i < counts.size() && i < 10; ++i) {
        // RankingEntry takes the name first and the uin second, the reverse of the key.
        result.ranking.push_back({counts[i].first.second, counts[i].first.first, counts[i].second});
    }

    for (const auto& user : raw.friends) {
        if (!user) continue;
        auto it = std::find_if(result.friends.begin(), result.friends.end(),
                               [&](const UserPtr& kept) { return kept->uin == user->uin; });
        if (it == result.friends.end()) {
            result.friends.push_back(user);
        } else {
            *it = user;
        }
    }

    std::vector<MessagePtr> items;
    std::map<std::string, std::size_t> position_of_text;
    for (const auto& message : raw.all_messages) {
        if (!message || !message->content || message->content->empty()) continue;
        // The text is compared before any edit, so "Nx" and "x" stay two items even though both
        // read "x" once the name N is removed. try_emplace leaves an existing position alone: for
        // x, y, x the result is the third item followed by y.
        const auto [it, inserted] = position_of_text.try_emplace(*message->content, items.size());
        if (inserted) {
            items.push_back(message);
        } else {
            items[it->second] = message;
        }
    }
    // A missing time is compared as a default DateTime. The sort must be stable, as items with
    // equal times keep the positions they got from the merging above.
    std::stable_sort(items.begin(), items.end(), [](const MessagePtr& a, const MessagePtr& b) {
        return a->time.value_or(DateTime{}) > b->time.value_or(DateTime{});
    });

    const std::string name = *raw.now_login_user->username;
    for (const auto& item : items) {
        // The edits go into a copy, so the raw object can later serve as the measure of whether an
        // item was edited.
        Message cleaned = *item;
        std::string& text = *cleaned.content;
        // The first match decides: a text with both markers and the name counts as "leaves". The
        // order of these branches is part of the expected behaviour.
        if (contains(text, "留言")) {
            result.categories.push_back("leaves");
            remove_every(text, name);
            // The second pass catches names that the first one created by joining what stood on
            // either side of a cut.
            remove_every(text, name);
        } else if (contains(text, "转发")) {
            result.categories.push_back("forward");
            remove_every(text, name);
        } else if (contains(text, name)) {
            result.categories.push_back("user_says");
            // Must come before the bare name is removed; afterwards "N ：" could no longer be found
            // and the separator would stay in the text.
            remove_every(text, name + " ：");
            remove_every(text, name);
            cleaned.user = raw.now_login_user;
        } else {
            result.categories.push_back("other");
        }
        result.items.push_back(std::move(cleaned));
        result.sources.push_back(item);
    }
    return result;
}

// Feeds full of what cleaning has to tell apart: repeated texts (some repeated after an edit was
// due), texts with the markers and the login name, authors under several names, the login user
// among them, missing texts, times and authors, times that do not pack, and friends lists that
// follow the items or stray from them.
ContentData random_harvest(std::mt19937& random, std::size_t count, bool odd_times,
                           int friends_mode) {
    // Pieces can combine into what cleaning looks for: "N", " " and "：" in a row give the name
    // with its separator, though none of them holds it alone.
    const std::vector<std::string> pieces = {"N",  "N ：", "留言", "转发", "x",
                                             "yy", " ",    "：",   "NN"};
    // Uin 2 appears with a name and without one, and uin 5 shares the login user's name. Mixing up
    // uin and name as a key would show in the ranking or in friends.
    std::vector<UserPtr> authors = {user("1", "N"), user("2", "a"), user("2", std::nullopt),
                                    user("3", ""),  user("4", "b"), user("5", "N")};
    ContentData data;
    data.now_login_user = authors[0];
    std::vector<std::string> texts;
    auto pick = [&](std::size_t n) {
        // The standard leaves the algorithm of this distribution open, so one seed may give
        // different feeds with different standard libraries. The test does not mind, as its
        // expectation is computed from the feed itself.
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    for (std::size_t i = 0; i < count; ++i) {
        if (pick(40) == 0) {
            data.all_messages.push_back(nullptr);
            continue;
        }
        auto message = std::make_shared<Message>();
        if (pick(10) != 0) {
            // A fresh author object now and then, as the parser makes one per item.
            const UserPtr& author = authors[pick(authors.size())];
            // A fresh copy of the login user has the same uin and name but another address, so an
            // own post written by that copy still has its author replaced.
            message->user = pick(2) ? author : user(author->uin, author->username);
        }
        // Of twenty values, one gives a missing text, one an empty text, six repeat an earlier raw
        // text, and the rest build a new one. While there is nothing to repeat yet, those six also
        // build a new text.
        const std::size_t kind = pick(20);
        if (kind == 0) {
            message->content = std::nullopt;
        } else if (kind == 1) {
            message->content = "";
        } else if (kind < 8 && !texts.empty()) {
            message->content = texts[pick(texts.size())];
        } else {
            std::string text;
            for (std::size_t k = 1 + pick(4); k > 0; --k) text += pieces[pick(pieces.size())];
            texts.push_back(text);
            message->content = text;
        }
        if (pick(8) != 0) {
            // Two months, three days and two values of the last field make only twelve times, so
            // ties are frequent and the order among equal times is tested too.
            message->time =
                DateTime{2020, 1 + static_cast<int>(pick(2)), 1 + static_cast<int>(pick(3)), 0, 0,
                         0,    static_cast<int>(pick(2))};
            if (odd_times && pick(10) == 0) message->time->month = 13 + static_cast<int>(pick(3));
        }
        // The address contains the item's index, so comparing images later shows which of several
        // items with the same text was kept.
        if (pick(5) == 0) message->images = "http://pic/" + std::to_string(i);
        data.all_messages.push_back(message);
        // 0: friends beside their items; 1: now and then a friend left out, added or null.
        if (message->user && (friends_mode == 0 || pick(6) != 0)) {
            data.friends.push_back(message->user);
        }
        if (friends_mode == 1 && pick(6) == 0) {
            data.friends.push_back(pick(2) ? authors[pick(authors.size())] : nullptr);
        }
    }
    return data;
}

// Each feed is cleaned on one to four threads, and a large one as the load allows.
TEST(Cleaning, MatchesAPlainStepByStepCleaningOnRandomFeeds) {
    // Runs 0 to 239 cover seeds 1 to 60 with one to four threads each, so all four thread counts
    // clean the same feed. Run 240 is the large feed with seed 61.
    for (unsigned run = 0; run < 4 * 60 + 1; ++run) {
        const unsigned seed = run < 4 * 60 ? 1 + run / 4 : 61;
        const std::size_t threads = run % 4 + 1;
        std::mt19937 random(seed);
        // Every third seed gives 2000 items; the others grow with the seed, from 8 for seed 1 to
        // 414 for seed 59.
        const std::size_t count = seed == 61 ? 30'000 : seed % 3 == 0 ? 2000 : 1 + seed * 7;
        ContentData data = random_harvest(random, count, seed % 4 == 0, static_cast<int>(seed % 2));
        // Has to be computed first, because clean_content rewrites data in place.
        const ReferenceResult expected = reference_clean(data);

        if (seed == 61) {
            clean_content(data);
        } else {
            clean_content(data, threads);
        }

        SCOPED_TRACE("seed " + std::to_string(seed) + ", threads " + std::to_string(threads));
        ASSERT_EQ(data.most_interactive_user.size(), expected.ranking.size());
        for (std::size_t i = 0; i < expected.ranking.size(); ++i) {
            EXPECT_EQ(data.most_interactive_user[i].uin, expected.ranking[i].uin);
            EXPECT_EQ(data.most_interactive_user[i].username, expected.ranking[i].username);
            EXPECT_EQ(data.most_interactive_user[i].count, expected.ranking[i].count);
        }
        EXPECT_EQ(data.friends, expected.friends);
        ASSERT_EQ(data.all_messages.size(), expected.items.size());
        std::map<std::string, std::vector<MessagePtr>> lists;
        for (std::size_t i = 0; i < expected.items.size(); ++i) {
            const Message& got = *data.all_messages[i];
            const Message& want = expected.items[i];
            EXPECT_EQ(got.content, want.content) << i;
            EXPECT_EQ(got.user, want.user) << i;
            EXPECT_EQ(got.time, want.time) << i;
            EXPECT_EQ(got.images, want.images) << i;
            // The expected lists are built from the cleaned objects, so the comparisons below
            // check both order and identity. A category that never occurred is created empty by
            // operator[] and compares as such.
            lists[expected.categories[i]].push_back(data.all_messages[i]);
        }
        EXPECT_EQ(data.leaves, lists["leaves"]);
        EXPECT_EQ(data.forward, lists["forward"]);
        EXPECT_EQ(data.user_says, lists["user_says"]);
        EXPECT_EQ(data.other, lists["other"]);
        // An item that needed no edit is the raw object itself, an edited one is a new object.
        for (std::size_t i = 0; i < expected.items.size(); ++i) {
            const Message& source = *expected.sources[i];
            // A changed author counts as an edit too, so an own post by another author object
            // becomes a new item.
            const bool edited = source.content != expected.items[i].content ||
                                source.user != expected.items[i].user;
            EXPECT_EQ(data.all_messages[i] == expected.sources[i], !edited) << i;
        }
    }
}

// No login user is set. Both authors have two items, so "2" leads the ranking by appearing first.
// The text "x" keeps the object of day 9; with the one of day 1 it would sort behind "y".
RawHarvest harvest_with_duplicates() {
    RawHarvest raw;
    auto a = user("2", "a");
    auto b = user("3", "b");
    raw.add(a, "x", day(1));
    raw.add(b, "y", day(5));
    raw.add(b, "x", day(9));
    raw.add(a, std::nullopt, day(4));
    return raw;
}

void expect_steps_one_to_four_done(const ContentData& data) {
    ASSERT_EQ(data.most_interactive_user.size(), 2u);
    EXPECT_EQ(data.most_interactive_user[0].uin, "2");
    EXPECT_EQ(data.most_interactive_user[0].count, 2);
    EXPECT_EQ(data.friends.size(), 2u);
    ASSERT_EQ(data.all_messages.size(), 2u);
    EXPECT_EQ(data.all_messages[0]->content, "x");
    EXPECT_EQ(data.all_messages[0]->time, day(9));
    EXPECT_EQ(data.all_messages[1]->content, "y");
    // When classification fails, no category may be left partly filled.
    EXPECT_TRUE(data.leaves.empty() && data.forward.empty() && data.user_says.empty() &&
                data.other.empty());
}

TEST(Cleaning, ClassificationFailsWithoutNamedLoginUserAfterStepsOneToFour) {
    for (const auto& login : {UserPtr{}, user("1", std::nullopt)}) {
        // A new harvest for each login, since even a failing run has already changed its data.
        auto raw = harvest_with_duplicates();
        raw.data.now_login_user = login;
        EXPECT_THROW(clean_content(raw.data), std::exception);
        expect_steps_one_to_four_done(raw.data);
    }
}

TEST(CleaningStore, FailureIsLoggedAndFinishedStepsAreWrittenBack) {
    ContentStore store;
    auto raw = harvest_with_duplicates();
    for (const auto& message : raw.data.all_messages) {
        store.append_item(store.generation(), message, message->user);
    }
    LogCapture capture;
    testing::internal::CaptureStdout();
    // With a store, the exception does not reach the caller. It becomes one log record, and what
    // was finished before it is still stored.
    clean_content(store);
    const std::string trace = testing::internal::GetCapturedStdout();

    expect_steps_one_to_four_done(store.snapshot());
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].level, "ERROR");
    // rfind with position 0 only matches at the start, so this tests for the prefix. The length
    // check after it makes sure that an error text follows.
    EXPECT_EQ(capture.records()[0].message.rfind("清理内容时发生错误: ", 0), 0u);
    EXPECT_GT(capture.records()[0].message.size(), std::string("清理内容时发生错误: ").size());
    EXPECT_FALSE(trace.empty());
}

TEST(CleaningStore, EmptyHarvestWithoutLoginUserIsNoFailure) {
    ContentStore store;
    LogCapture capture;
    // With no item to classify, the name of the login user is not needed, so its absence causes no
    // error here, unlike in the tests with items.
    clean_content(store);
    const auto data = store.snapshot();
    EXPECT_TRUE(capture.records().empty());
    EXPECT_TRUE(data.most_interactive_user.empty() && data.friends.empty() &&
                data.all_messages.empty() && data.leaves.empty() && data.forward.empty() &&
                data.user_says.empty() && data.other.empty());
}

TEST(CleaningStore, CompleteRunPutsEveryItemInExactlyOneCategory) {
    ContentStore store;
    auto login = user("1", "我");
    store.set_now_login_user(login);
    auto f = user("2", "f");
    // Six texts on days 1 to 6, of which the two "plain" merge into one, leaving five. Two are own
    // posts, and "我 again" from day 6 therefore comes before "我 ：a" from day 1.
    const std::vector<std::string> texts = {"我 ：a", "留言 我", "转发",
                                            "plain",  "plain",   "我 again"};
    int d = 1;
    for (const auto& text : texts) {
        auto message = std::make_shared<Message>();
        message->user = f;
        message->content = text;
        message->time = day(d++);
        store.append_item(store.generation(), message, f);
    }
    LogCapture capture;
    clean_content(store);

    const auto data = store.snapshot();
    EXPECT_TRUE(capture.records().empty());
    ASSERT_EQ(data.all_messages.size(), 5u);
    EXPECT_EQ(data.user_says.size() + data.leaves.size() + data.forward.size() + data.other.size(),
              5u);
    for (const auto& message : data.all_messages) {
        // Counting the pointer in all four lists finds an item that is missing as well as one
        // listed twice, which the sum of the sizes alone could miss.
        int found = 0;
        for (const auto* list : {&data.leaves, &data.forward, &data.user_says, &data.other}) {
            found += static_cast<int>(std::count(list->begin(), list->end(), message));
        }
        EXPECT_EQ(found, 1) << *message->content;
    }
    ASSERT_EQ(data.user_says.size(), 2u);
    EXPECT_EQ(data.user_says[0]->content, " again");
    EXPECT_EQ(data.user_says[1]->content, "a");
    EXPECT_EQ(data.user_says[1]->user, login);
    EXPECT_EQ(data.leaves[0]->content, "留言 ");
    EXPECT_EQ(data.other[0]->time, day(5));  // the object of the later "plain"
}

TEST(CleaningStore, ResultIsNotWrittenIntoANewerGeneration) {
    ContentStore store;
    const auto generation = store.generation();
    store.append_item(generation, std::make_shared<Message>(), nullptr);
    // Empties the store and starts a new generation, so the number taken above is out of date.
    store.reset_save_content();
    // An update for an old generation is refused with false, and its change must not show up in
    // the store. The call at the end, with the current number, is accepted.
    EXPECT_FALSE(store.update_for(generation, [](ContentData& data) {
        data.all_messages.push_back(std::make_shared<Message>());
    }));
    EXPECT_TRUE(store.snapshot().all_messages.empty());
    EXPECT_TRUE(store.update_for(store.generation(), [](ContentData&) {}));
}

// A dashboard may be built while the harvest's thread cleans the store: another thread reads
// snapshots, every record in them and the summary while cleaning runs. Under the thread sanitizer
// this shows that no shared record is written.
TEST(CleaningStore, SnapshotsAreReadWhileCleaningRuns) {
    ContentStore store;
    const auto generation = store.generation();
    store.set_now_login_user(user("1", "我"));
    const char* const kinds[] = {"我 ：说说", "留言 我", "转发 我", "别的"};
    for (int i = 0; i < 20000; ++i) {
        const auto author = user(std::to_string(i % 300), "f");
        auto message = std::make_shared<Message>();
        message->user = author;
        // 15000 is divisible by 4, so items i and i + 15000 have the same kind as well as the same
        // number, and thus the same text. The 20000 items leave 15000 distinct texts, the size
        // expected at the end.
        message->content = std::string(kinds[i % 4]) + std::to_string(i % 15000);
        message->time = DateTime{2020, 1 + i % 12, 1 + i % 28, i % 24, 0, 0, 0};
        store.append_item(generation, message, author);
    }

    std::atomic<bool> cleaned{false};
    std::atomic<int> reads{0};
    // A plain integer is enough: only the reader writes it, and the main thread reads it after
    // join.
    std::size_t bytes_read = 0;
    std::thread reader([&] {
        // Goes on until cleaning has finished and at least two snapshots were read, however
        // quickly cleaning ends.
        while (!cleaned.load() || reads.load() < 2) {
            const ContentData data = store.snapshot();
            const Summary summary = summarize(data);
            bytes_read += summary.earliest_post_text.size();
            for (const auto* list :
                 {&data.all_messages, &data.user_says, &data.leaves, &data.forward, &data.other}) {
                for (const MessagePtr& message : *list) {
                    bytes_read += message->content ? message->content->size() : 0;
                    bytes_read += message->user ? message->user->uin.size() : 0;
                }
            }
            ++reads;
        }
    });
    while (reads.load() == 0) std::this_thread::yield();
    // Starts only after the reader has finished a first pass, so the reader is already at work
    // when cleaning begins.
    clean_content(store);
    // Must be set before join, because the reader's loop waits for it and would otherwise never
    // end.
    cleaned = true;
    reader.join();

    const ContentData data = store.snapshot();
    EXPECT_GT(bytes_read, 0u);
    EXPECT_EQ(data.all_messages.size(), 15000u);
    EXPECT_EQ(data.user_says.size() + data.leaves.size() + data.forward.size() + data.other.size(),
              data.all_messages.size());
    // An own post such as "我 ：说说0" is left as "说说0", so the login name no longer occurs in it.
    EXPECT_EQ(data.user_says.front()->content->find("我"), std::string::npos);
}

}  // namespace
}  // namespace kelpmoor
