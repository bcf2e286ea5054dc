// Harvests recorded into an archive and read back: the records as they were, each item once
// across harvests by the identity rule's hard cases, the new-only page facts, the search, and a
// full disk or a damaged file.
#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "archive/archive.h"
#include "archive/archive_catalog.h"
#include "archive/archive_content.h"
#include "archive/archive_schema.h"
#include "archive/archive_search.h"
#include "archive/harvest_archiving.h"
#include "archive/harvest_recorder.h"
#include "model/cleaning.h"
#include "model/log.h"

namespace kelpmoor {
namespace {

namespace fs = std::filesystem;

// An item as the parser makes it, with the display text and markup the page held.
struct Reading {
    // The message is shared between copies of a Reading, so a helper that changes one must put a
    // new message here.
    MessagePtr message;
    std::string markup;
    std::string display_time;
};

UserPtr friend_named(const std::string& uin, const std::string& name) {
    return std::make_shared<const User>(uin, name);
}

// The markup is built from the text, the display time and the comment, so readings that differ in
// one of them differ in markup as well. The comment gets the post's own author. An absent comment
// leaves the message without one, while an empty string still makes a comment, with empty content.
Reading post(const UserPtr& author, const std::string& text, const std::string& display_time,
             std::optional<DateTime> time, const std::optional<std::string>& comment = {}) {
    auto message = std::make_shared<Message>();
    message->user = author;
    message->type = "说说";
    message->time = time;
    message->content = text;
    if (comment) {
        auto note = std::make_shared<Comment>();
        note->user = author;
        note->content = *comment;
        message->comment = note;
    }
    const std::string markup = "<li class=\"f-single f-s-s\">" + text + "|" + display_time + "|" +
                               comment.value_or("") + "</li>";
    return Reading{message, markup, display_time};
}

// The same reading with a picture at `address`, which its markup shows as well.
Reading with_picture(Reading reading, const std::string& address) {
    // The reading is passed by value but its message is a shared pointer, so the picture goes into
    // a copy. Setting it in place would also change the caller's reading.
    auto message = std::make_shared<Message>(*reading.message);
    message->images = address;
    reading.message = message;
    reading.markup += "<img src=\"" + address + "\">";
    return reading;
}

// harvest() records pages and closes the archive again; content(), item_count() and search() then
// each open the same path_ anew, so a test sees what reached the file and not what a recorder
// still holds. Tests that need a recorder to stay open use start() and must release it before they
// read through the archive.
class ArchiveRecords : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("kelpmoor_archive_records_" + std::to_string(getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = archive_path(dir_, "10001");
        // The sink refers to this fixture, so TearDown() has to put the previous one back before
        // the fixture goes away.
        previous_sink_ = set_log_sink([this](const LogRecord& r) { log_.push_back(r); });
    }
    void TearDown() override {
        set_log_sink(std::move(previous_sink_));
        fs::remove_all(dir_);
    }

    // The recorder takes over the opened archive, which stays closed to other openings until the
    // recorder is destroyed.
    std::unique_ptr<HarvestRecorder> start(HarvestMode mode = HarvestMode::full) {
        return std::make_unique<HarvestRecorder>(
            Archive::open(path_, Archive::Access::record, ArchiveAccount{"10001", "测试用户"}),
            mode);
    }

    // One harvest of the pages given, read at `read_at`, ended as `ending`.
    std::vector<PageRecord> harvest(const std::vector<std::vector<Reading>>& pages,
                                    const DateTime& read_at, HarvestMode mode = HarvestMode::full,
                                    RecordedEnding ending = RecordedEnding::complete) {
        // The recorder is local, so returning from here closes the archive and lets the test open
        // it. All pages carry the same reading moment.
        auto recorder = start(mode);
        std::vector<PageRecord> records;
        for (const auto& page : pages)
            records.push_back(recorder->record_page(items(page), read_at));
        recorder->finish(ending, 0);
        return records;
    }

    static std::vector<ArchivedItem> items(const std::vector<Reading>& page) {
        std::vector<ArchivedItem> out;
        for (const Reading& r : page) out.push_back({r.message, r.markup, r.display_time});
        return out;
    }

    // This is the content as stored; a test that wants what the lists show applies clean_content()
    // to it.
    ContentData content() {
        auto archive = Archive::open(path_, Archive::Access::read);
        return load_archive_content(*archive);
    }

    // A plain connection counts the rows. It does not go through Archive::open(), so it neither
    // fills the search index nor merges or upgrades anything, and tests can look at a file before
    // and after such an opening.
    std::int64_t item_count() {
        SQLite::Database db(path_);
        return db.execAndGet("SELECT count(*) FROM items").getInt64();
    }

    std::vector<SearchHit> search(std::string_view query) {
        auto archive = Archive::open(path_, Archive::Access::read);
        const SearchResults results = search_archive(*archive, query);
        // The search gives item ids and read_hits() turns a range of them into messages with
        // marks. The range here is the whole result, and each id must give a hit.
        std::vector<SearchHit> hits = read_hits(*archive, results, 0, results.item_ids.size());
        EXPECT_EQ(hits.size(), results.item_ids.size());
        return hits;
    }

    fs::path dir_;
    fs::path path_;
    std::vector<LogRecord> log_;
    LogSink previous_sink_;
};

// These are the two reading moments. Times counted back in the tests are worked out from the
// first: 3天前 read on 18 December at 22:00:05 stands for 15 December at 22:00:05.
const DateTime kDec18{2026, 12, 18, 22, 0, 5};
const DateTime kDec20{2026, 12, 20, 10, 0, 0};

TEST_F(ArchiveRecords, ContentReadsBackAsTheHarvestAppendedIt) {
    const UserPtr li = friend_named("3000001", "李晓红");
    auto bare = std::make_shared<Message>();  // no author, no time, no text: still a record
    bare->images = "http://127.0.0.1/pic/1/s&ek=1&kp=1";
    Reading nameless{bare, "<li class=\"f-single f-s-s\">bare</li>", ""};
    auto unnamed = std::make_shared<Message>();
    // An author with a number but no name is a different case from the absent author above, and
    // must read back differently.
    unnamed->user = std::make_shared<const User>("3000002", std::nullopt);
    unnamed->content = "";
    auto late_comment = std::make_shared<Comment>();
    late_comment->user = li;
    late_comment->time = DateTime{2026, 12, 18, 21, 59, 5, 0};
    late_comment->content = "李晓红 ：好看";
    unnamed->comment = late_comment;
    unnamed->time = DateTime{2026, 12, 18, 21, 55, 5, 0};
    Reading minutes{unnamed, "<li class=\"f-single f-s-s\">m</li>", "5分钟前"};
    const Reading first = post(li, "今天天气真好", "昨天 08:00", DateTime{2026, 12, 17, 8, 0});
    // A page that the feed repeated brings the same item twice: kept once, listed twice.
    harvest({{first, nameless, minutes}, {first}}, kDec18);

    // The first page brings three items and the second repeats one of them: three rows, but four
    // entries in the list below.
    EXPECT_EQ(item_count(), 3);
    const ContentData data = content();
    ASSERT_EQ(data.all_messages.size(), 4u);
    const std::vector<const Reading*> expected = {&first, &nameless, &minutes, &first};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Message& got = *data.all_messages[i];
        const Message& want = *expected[i]->message;
        // Presence is compared before anything is dereferenced, since the item without an author
        // has a null user on both sides.
        EXPECT_EQ(got.user == nullptr, want.user == nullptr) << i;
        if (got.user && want.user) {
            EXPECT_EQ(got.user->uin, want.user->uin);
            EXPECT_EQ(got.user->username, want.user->username);
        }
        EXPECT_EQ(got.type, want.type) << i;
        EXPECT_EQ(got.time, want.time) << i;
        EXPECT_EQ(got.content, want.content) << i;
        EXPECT_EQ(got.images, want.images) << i;
        // This check ends the test on a mismatch, because the lines below follow the comment
        // pointers of both messages.
        ASSERT_EQ(got.comment == nullptr, want.comment == nullptr) << i;
        if (got.comment) {
            EXPECT_EQ(got.comment->user->uin, want.comment->user->uin);
            EXPECT_EQ(got.comment->time, want.comment->time);
            EXPECT_EQ(got.comment->content, want.comment->content);
        }
    }
    EXPECT_EQ(data.friends.size(), 3u);
    // The account comes from the archive itself, as start() gave it when the file was opened.
    ASSERT_TRUE(data.now_login_user);
    EXPECT_EQ(data.now_login_user->uin, "10001");
    EXPECT_EQ(data.now_login_user->username, "测试用户");

    auto archive = Archive::open(path_, Archive::Access::read);
    const ArchiveOverview overview = archive_overview(*archive);
    EXPECT_EQ(overview.item_count, 3);
    ASSERT_TRUE(overview.last_harvest);
    EXPECT_EQ(overview.last_harvest->outcome, "complete");
    // Items counts the readings, 3 + 1 = 4, while new items counts the rows that were added, 3.
    EXPECT_EQ(overview.last_harvest->items, 4);
    EXPECT_EQ(overview.last_harvest->new_items, 3);
    EXPECT_EQ(overview.last_harvest->pages, 2);
}

// Each case: what a first harvest read, what a later one read, and how many items the archive
// then holds.
struct IdentityCase {
    const char* name;
    std::vector<Reading> first;
    std::vector<Reading> second;
    std::size_t items;
    // An unreadable time stays that of the first reading, the moment closest to the post.
    bool keeps_first_time = false;
};

TEST_F(ArchiveRecords, TheSameItemIsKeptOnceAndDistinctItemsStayApart) {
    const UserPtr wang = friend_named("3000003", "王小明");
    const UserPtr renamed = friend_named("3000003", "王大明");
    // In the second case the date 12月15日 08:00 is 14 hours before the 22:00:05 stored for its own
    // post but 10 hours after that of the other, on the 14th, so plain distance would point to the
    // wrong one. The unreadable time 某年某月 has no moment of its own, so its readings carry the
    // harvest's: equal display text joins two of them, but one does not join a readable date.
    const std::vector<IdentityCase> cases = {
        {"harvested twice",
         {post(wang, "周末去爬山了", "12月13日 10:00", DateTime{2026, 12, 13, 10, 0})},
         {post(renamed, "周末去爬山了", "12月13日 10:00", DateTime{2026, 12, 13, 10, 0})},
         1},
        {"two short posts on different days, read as counts back and then as dates",
         {post(wang, "打卡", "3天前", DateTime{2026, 12, 15, 22, 0, 5}),
          post(wang, "打卡", "4天前", DateTime{2026, 12, 14, 22, 0, 5})},
         {post(wang, "打卡", "12月15日 08:00", DateTime{2026, 12, 15, 8, 0}),
          post(wang, "打卡", "12月14日 08:00", DateTime{2026, 12, 14, 8, 0})},
         2},
        {"a count back, later a date",
         {post(wang, "生日快乐", "3天前", DateTime{2026, 12, 15, 22, 0, 5})},
         {post(wang, "生日快乐", "12月15日 21:07", DateTime{2026, 12, 15, 21, 7})},
         1},
        {"an edited comment",
         {post(wang, "新年快乐", "12月1日 09:00", DateTime{2026, 12, 1, 9, 0}, "王小明 ：同乐")},
         {post(wang, "新年快乐", "12月1日 09:00", DateTime{2026, 12, 1, 9, 0},
               "王小明 ：同乐！！")},
         1},
        {"a time no form reads, shown alike both times",
         {post(wang, "很久以前的事", "某年某月", kDec18)},
         {post(wang, "很久以前的事", "某年某月", kDec20)},
         1,
         true},
        {"unreadable and readable times of the same text",
         {post(wang, "晚安", "某年某月", kDec18)},
         {post(wang, "晚安", "12月17日 23:00", DateTime{2026, 12, 17, 23, 0})},
         2},
        {"the same text by two authors",
         {post(wang, "下雨了", "12月16日 07:00", DateTime{2026, 12, 16, 7, 0})},
         {post(friend_named("3000004", "李晓红"), "下雨了", "12月16日 07:00",
               DateTime{2026, 12, 16, 7, 0})},
         2},
    };
    for (const IdentityCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without an archive. The -wal and -shm files go too, as SQLite could
        // otherwise apply an old log to the new file.
        fs::remove(path_);
        fs::remove(path_.string() + "-wal");
        fs::remove(path_.string() + "-shm");
        harvest({c.first}, kDec18);
        harvest({c.second}, kDec20);
        EXPECT_EQ(item_count(), static_cast<std::int64_t>(c.items));
        // The archive lists the later harvest's readings, then what only the first one met.
        const ContentData data = content();
        // The loop below takes entries by position, so a wrong count ends the test here.
        ASSERT_EQ(data.all_messages.size(), c.items);
        for (std::size_t i = 0; i < c.second.size() && i < data.all_messages.size(); ++i) {
            const Message& want = *c.second[i].message;
            EXPECT_EQ(data.all_messages[i]->content, want.content);
            // The later name counts: in the first case 3000003 reads as 王大明 after the second
            // harvest.
            EXPECT_EQ(data.all_messages[i]->user->username, want.user->username);
            EXPECT_EQ(data.all_messages[i]->comment != nullptr, want.comment != nullptr);
            if (want.comment) {
                EXPECT_EQ(data.all_messages[i]->comment->content, want.comment->content);
            }
            // A date reads closer than a count back, so it becomes the item's time.
            if (c.items == c.second.size()) {
                // Where the counts are equal, each later reading joined an item of the first
                // harvest. For 生日快乐 the time moves from 22:00:05, a count back, to the exact
                // 21:07; the unreadable time stays at kDec18.
                EXPECT_EQ(data.all_messages[i]->time,
                          c.keeps_first_time ? c.first[i].message->time : want.time);
            }
        }
    }
}

TEST_F(ArchiveRecords, AnEditedCommentIsFoundByItsNewTextOnly) {
    // The two harvests differ in the comment alone, so the second updates the stored item, and its
    // old words have to leave the index with the old text.
    const UserPtr wang = friend_named("3000003", "王小明");
    harvest({{post(wang, "新年快乐", "12月1日 09:00", DateTime{2026, 12, 1, 9, 0}, "第一版评论")}},
            kDec18);
    harvest({{post(wang, "新年快乐", "12月1日 09:00", DateTime{2026, 12, 1, 9, 0}, "修改后评论")}},
            kDec20);
    EXPECT_TRUE(search("第一版").empty());
    // A word of one character is decided by the index alone.
    EXPECT_TRUE(search("第").empty());
    EXPECT_EQ(search("修").size(), 1u);
    const auto hits = search("修改");
    ASSERT_EQ(hits.size(), 1u);
    // Marks are byte ranges: 修改 is two characters of three bytes each at the start of the comment,
    // so 0 to 6.
    EXPECT_EQ(hits[0].comment_marks, (std::vector<TextRange>{{0, 6}}));
}

// A hit shows the item as the lists do: cleaning's edit for the account "测试用户" is made and
// the marks move with the text; a mark inside a deleted piece is cut to what remains or dropped.
TEST_F(ArchiveRecords, HitsShowTheItemAsTheListsDo) {
    const UserPtr li = friend_named("3000001", "李晓红");
    const UserPtr wang = friend_named("3000003", "王小明");
    struct Case {
        UserPtr author;
        std::string text;
        std::string query;
        std::string shown;
        std::string shown_author;  // uin
        std::vector<TextRange> marks;
    };
    // Marks are counted in the shown text. In 转发测试用户的猫 the word 猫 is stored at 21 to 24; without
    // the 12 bytes of the name it stands at 9 to 12. In the third text 用户好 is stored at 12 to 21
    // and the name ends at 18, so just 好 remains, shown at 6 to 9.
    const std::vector<Case> cases = {
        // An own post loses its name prefix and becomes the account's.
        {li, "测试用户 ：今天生日", "生日", "今天生日", "10001", {{6, 12}}},
        // A forward naming the account loses the name, not its author.
        {wang, "转发测试用户的猫", "猫", "转发的猫", "3000003", {{9, 12}}},
        // A mark that spans the deleted name keeps its part after it.
        {wang, "留言测试用户好", "用户好", "留言好", "3000003", {{6, 9}}},
        {wang, "祝你快乐", "快乐", "祝你快乐", "3000003", {{6, 12}}},
    };
    std::vector<Reading> page;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Each case gets a day of its own, which lets the listed message be found by its time
        // further down.
        const int day = static_cast<int>(i) + 1;
        page.push_back(post(cases[i].author, cases[i].text, "12月" + std::to_string(day) + "日",
                            DateTime{2026, 12, day, 9, 0}));
    }
    harvest({page}, kDec18);
    // The lists are cleaned once from the same archive, and each hit is then compared with its
    // entry there.
    ContentData lists = content();
    clean_content(lists);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto hits = search(c.query);
        ASSERT_EQ(hits.size(), 1u);
        const Message& shown = *hits[0].message;
        EXPECT_EQ(shown.content, c.shown);
        ASSERT_TRUE(shown.user);
        EXPECT_EQ(shown.user->uin, c.shown_author);
        EXPECT_EQ(hits[0].content_marks, c.marks);
        const auto listed =
            std::find_if(lists.all_messages.begin(), lists.all_messages.end(),
                         [&](const MessagePtr& m) { return m->time == shown.time; });
        ASSERT_NE(listed, lists.all_messages.end());
        EXPECT_EQ((*listed)->content, shown.content);
        EXPECT_EQ((*listed)->user->uin, shown.user->uin);
        EXPECT_EQ((*listed)->user->username, shown.user->username);
    }
    // The account's name is found in the stored text, but no shown text holds it.
    const auto by_name = search("测试");
    // Three of the four stored texts hold the name, and all three are found although nothing in
    // them can be marked.
    EXPECT_EQ(by_name.size(), 3u);
    for (const SearchHit& hit : by_name) EXPECT_TRUE(hit.content_marks.empty());
}

// A harvest cut off before its items joined the search index leaves them unindexed; the next
// opening adds them. An archive of the version before the index kept its reach is searched
// as it was.
TEST_F(ArchiveRecords, ItemsTheIndexLacksAreFoundOnTheNextOpening) {
    const UserPtr wang = friend_named("3000003", "王小明");
    harvest({{post(wang, "生日蛋糕", "12月1日 08:00", DateTime{2026, 12, 1, 8, 0})}}, kDec18);
    {
        auto recorder = start();
        recorder->record_page(
            items({post(wang, "生日聚会", "12月2日 08:00", DateTime{2026, 12, 2, 8, 0})}), kDec20);
        // The page has to be in the file before the recorder goes. finish() is left out on purpose
        // of the case: the item is stored but has not joined the index.
        recorder->wait_written();
    }
    // This asks the index table directly. A search through the archive would open it and so add
    // the very items whose absence is checked.
    const auto indexed = [&](const std::string& token) {
        SQLite::Database db(path_);
        SQLite::Statement query(db, "SELECT count(*) FROM search WHERE search MATCH ?");
        query.bind(1, token);
        query.executeStep();
        return query.getColumn(0).getInt();
    };
    // This must come before the first search(), whose opening adds the missing item; after it the
    // same question gives 1.
    EXPECT_EQ(indexed("聚"), 0);
    EXPECT_EQ(search("生").size(), 2u);
    EXPECT_EQ(search("聚会").size(), 1u);
    EXPECT_EQ(indexed("聚"), 1);

    {
        SQLite::Database db(path_, SQLite::OPEN_READWRITE);
        // The file is turned into one of version 2, which had no record of how far the index
        // reaches.
        db.exec("DROP TABLE search_state; PRAGMA user_version = 2");
    }
    EXPECT_EQ(search("生日").size(), 2u);
    EXPECT_EQ(search("蛋").size(), 1u);
    SQLite::Database db(path_);
    // The searches above opened the file and so upgraded it: the version is current again and the
    // index's reach covers both items.
    EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), archive_schema_version());
    EXPECT_EQ(db.execAndGet("SELECT indexed_through FROM search_state").getInt(), 2);
}

TEST_F(ArchiveRecords, PagesSayWhatIsNewAndWhereTheKnownItemsBegin) {
    const UserPtr wang = friend_named("3000003", "王小明");
    std::vector<Reading> old_items;
    for (int day = 1; day <= 4; ++day) {
        old_items.push_back(post(wang, "第" + std::to_string(day) + "天",
                                 "12月" + std::to_string(day) + "日 08:00",
                                 DateTime{2026, 12, day, 8, 0}));
    }
    harvest({old_items}, kDec18);
    // Five items are expected in the end: the four old ones and this. The second harvest reads the
    // new one with day 4, then days 3 and 2, and never meets day 1, which stays listed last.
    const Reading fresh = post(wang, "新的一天", "12月19日 08:00", DateTime{2026, 12, 19, 8, 0});
    // The feed now begins with the new item; pages of two.
    const auto records = harvest({{fresh, old_items[3]}, {old_items[2], old_items[1]}}, kDec20,
                                 HarvestMode::new_only);
    EXPECT_EQ(records[0].new_items, 1u);
    // One page can hold both: the new item is counted, and day 4, known from a complete harvest,
    // marks where the known items begin.
    EXPECT_TRUE(records[0].reached_known);
    EXPECT_EQ(records[1].new_items, 0u);
    EXPECT_EQ(item_count(), 5);
    const ContentData data = content();
    ASSERT_EQ(data.all_messages.size(), 5u);
    EXPECT_EQ(data.all_messages[0]->content, "新的一天");
    EXPECT_EQ(data.all_messages[4]->content, "第1天");

    // A new-only harvest stopped after its first page leaves the items below it unread: what
    // only a cut-off harvest met does not end the next one.
    std::vector<Reading> later;
    // The entries run from 9 to 11 o'clock, so the feed's newest is later[2].
    for (int hour = 9; hour <= 11; ++hour) {
        later.push_back(post(wang, std::to_string(hour) + "点",
                             "12月21日 " + std::to_string(hour) + ":00",
                             DateTime{2026, 12, 21, hour, 0}));
    }
    const DateTime dec22{2026, 12, 22, 8, 0};
    // The stopped harvest stores 11 and 10 o'clock and never reaches 9 o'clock.
    harvest({{later[2], later[1]}}, dec22, HarvestMode::new_only, RecordedEnding::stopped);
    const auto resumed =
        harvest({{later[2], later[1]}, {later[0], fresh}}, dec22, HarvestMode::new_only);
    // The first page holds just what the stopped harvest stored, so it does not count as reaching
    // known items; if it did, a new-only harvest would end here and 9 o'clock would stay unread.
    // The second page adds that item and meets one from a complete harvest.
    EXPECT_FALSE(resumed[0].reached_known);
    EXPECT_EQ(resumed[1].new_items, 1u);
    EXPECT_TRUE(resumed[1].reached_known);
    // The five items from before and three of 21 December make 8.
    EXPECT_EQ(item_count(), 8);
}

TEST_F(ArchiveRecords, AHarvestOpensItsAccountsArchiveAtTheFirstPageAndNewOnlyStopsAtKnownItems) {
    ContentStore store;
    const UserPtr wang = friend_named("3000003", "王小明");
    const std::vector<Reading> page = {
        post(wang, "第一条", "12月1日 08:00", DateTime{2026, 12, 1, 8, 0}),
        post(wang, "第二条", "12月2日 08:00", DateTime{2026, 12, 2, 8, 0})};
    {
        // The store has neither an account nor a folder yet, so no archive can be opened: the page
        // is not recorded, and the result must not ask the harvest to stop.
        HarvestArchiving without_folder(HarvestMode::full);
        EXPECT_FALSE(without_folder.record_page(store, items(page)));
        EXPECT_FALSE(without_folder.intact());
    }
    // The account and the folder together give the archive's path, so both are set before the
    // first page is recorded.
    store.set_now_login_user(std::make_shared<const User>("10001", "测试用户"));
    store.set_save_path(dir_.string());
    HarvestArchiving first(HarvestMode::new_only);
    EXPECT_FALSE(first.record_page(store, items(page)));  // nothing was kept before
    // Ending as complete is what lets the next harvest take these items as known. The object stays
    // in scope, so finish() must also have let go of the file for the next one to open it.
    first.finish(RecordedEnding::complete, 0);
    EXPECT_TRUE(first.intact());
    EXPECT_EQ(first.path(), path_.string());

    HarvestArchiving again(HarvestMode::new_only);
    const Reading fresh = post(wang, "第三条", "12月3日 08:00", DateTime{2026, 12, 3, 8, 0});
    // The known item makes the result true, yet the new one on the same page is still recorded,
    // which gives three items.
    EXPECT_TRUE(again.record_page(store, items({fresh, page[0]})));
    again.finish(RecordedEnding::complete, 0);
    EXPECT_EQ(item_count(), 3);
}

TEST_F(ArchiveRecords, SearchFindsShortChineseWordsNewestFirstWithTheirPlaces) {
    const UserPtr wang = friend_named("3000003", "王小明");
    // The posts are not in order of time, so the order of the hits comes from the search. Two of
    // them hold 生 and 日 parted by a comma or a space, which must not count as 生日.
    harvest({{post(wang, "祝你生日快乐🎂", "12月10日 08:00", DateTime{2026, 12, 10, 8, 0}),
              post(wang, "生，日不是生日", "12月12日 08:00", DateTime{2026, 12, 12, 8, 0}),
              post(wang, "猫咪又在睡觉了", "12月11日 08:00", DateTime{2026, 12, 11, 8, 0},
                   "王小明 ：Happy birthday 生日"),
              post(wang, "生 日", "12月13日 08:00", DateTime{2026, 12, 13, 8, 0}),
              post(wang, "it's a good day", "12月9日 08:00", DateTime{2026, 12, 9, 8, 0})}},
            kDec18);
    const auto contents = [](const std::vector<SearchHit>& hits) {
        std::vector<std::string> out;
        for (const SearchHit& hit : hits) out.push_back(*hit.message->content);
        return out;
    };
    EXPECT_THAT(contents(search("生日")),
                testing::ElementsAre("生，日不是生日", "猫咪又在睡觉了", "祝你生日快乐🎂"));
    EXPECT_THAT(contents(search("猫")), testing::ElementsAre("猫咪又在睡觉了"));
    EXPECT_THAT(contents(search("生日快乐")), testing::ElementsAre("祝你生日快乐🎂"));
    // Both words have to occur in the item, and letter case does not matter: the comment holds
    // Happy and 生日, while the other posts with 生日 lack the first word.
    EXPECT_THAT(contents(search("生日 happy")), testing::ElementsAre("猫咪又在睡觉了"));
    // Part of a Latin word is enough: GOO is found in good.
    EXPECT_THAT(contents(search("GOO")), testing::ElementsAre("it's a good day"));
    // The characters of a word must follow each other as typed, so the two halves in the other
    // order find nothing. Blanks and a lone quotation mark also give an empty result and no error.
    EXPECT_TRUE(search("快乐生日").empty());
    EXPECT_TRUE(search("  ").empty());
    EXPECT_TRUE(search("\"").empty());

    const auto hits = search("生日");
    // Five characters of three bytes each stand before the second 生日, so it begins at 15; the
    // parted one at the start is not marked.
    EXPECT_EQ(hits[0].content_marks, (std::vector<TextRange>{{15, 21}}));
    // The name, the space and the wide colon take 13 bytes, and "Happy birthday " takes 15, so the
    // mark begins at 28.
    EXPECT_EQ(hits[1].comment_marks, (std::vector<TextRange>{{28, 34}}));
    EXPECT_EQ(hits[2].content_marks, (std::vector<TextRange>{{6, 12}}));
}

// The service serves one picture from several hosts: a picture post read from two is one item.
// An archive whose rows were told apart by the host is merged when it is opened; items that one
// harvest told apart, or whose days differ, stay apart.
TEST_F(ArchiveRecords, APicturesHostDoesNotNameItsItem) {
    const UserPtr wang = friend_named("3000003", "王小明");
    const auto sea = [&](const std::string& address, const std::string& comment = "") {
        return with_picture(
            post(wang, "看海", "12月1日 08:00", DateTime{2026, 12, 1, 8, 0}, comment), address);
    };
    harvest({{sea("http://127.0.0.1:4001/pictures/7.jpg")}}, kDec18);
    // Just the port differs from the first reading, and that is part of the host; the path to the
    // picture is the same.
    harvest({{sea("http://127.0.0.1:4002/pictures/7.jpg")}}, kDec20);
    EXPECT_EQ(item_count(), 1);
    // The address last read is kept: the one that still serves the picture.
    EXPECT_EQ(SQLite::Database(path_).execAndGet("SELECT picture FROM items").getString(),
              "http://127.0.0.1:4002/pictures/7.jpg");
    EXPECT_EQ(search("看海").size(), 1u);
}

TEST_F(ArchiveRecords, AnArchiveThatTheHostToldApartIsMergedWhenOpened) {
    const UserPtr wang = friend_named("3000003", "王小明");
    const auto sea = [&](const std::string& address, const std::string& display,
                         const DateTime& time, const std::string& comment = "") {
        return with_picture(post(wang, "看海", display, time, comment), address);
    };
    const DateTime dec1{2026, 12, 1, 8, 0};
    // Two posts that one harvest told apart by their comments, and one of another day.
    harvest({{sea("http://a/p/1.jpg", "12月1日 08:00", dec1, "第一条"),
              sea("http://a/p/1.jpg", "12月1日 08:00", dec1, "第二条"),
              sea("http://a/p/1.jpg", "12月2日 08:00", DateTime{2026, 12, 2, 8, 0})}},
            kDec18);
    // The later harvest read the first post from another host and with a new comment.
    harvest({{sea("http://b/p/9.jpg", "12月1日 08:00", dec1, "后来的评论")}}, kDec20);
    // The file name 9.jpg differs as well as the host, so the identity rule keeps the reading
    // apart, as a fourth row.
    ASSERT_EQ(item_count(), 4);
    {
        SQLite::Database db(path_, SQLite::OPEN_READWRITE);
        // Recording would have joined two addresses that differ in their host alone, so such rows
        // have to be made by hand: the path is made equal and the version set back, which brings
        // on the merge at the next opening.
        db.exec(
            "UPDATE items SET picture = 'http://b/p/1.jpg' WHERE picture = 'http://b/p/9.jpg';"
            "PRAGMA user_version = 3");
    }
    // This search opens the archive and so runs the merge; the counts and rows below depend on it
    // coming first.
    EXPECT_THAT(search("后来"), testing::SizeIs(1));
    EXPECT_EQ(item_count(), 3);
    SQLite::Database db(path_);
    EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), archive_schema_version());
    // Each row is put into one line: first and last harvest, picture, comment and number of
    // sightings.
    SQLite::Statement rows(db,
                           "SELECT first_seen, last_seen, picture, comment_content, "
                           "(SELECT count(*) FROM sightings s WHERE s.item = i.id) FROM items i "
                           "ORDER BY id");
    std::vector<std::string> seen;
    while (rows.executeStep()) {
        seen.push_back(rows.getColumn(0).getString() + "-" + rows.getColumn(1).getString() + " " +
                       rows.getColumn(2).getString() + " " + rows.getColumn(3).getString() + " " +
                       rows.getColumn(4).getString());
    }
    // The first post now spans harvests 1 to 2, has two sightings and takes the later address and
    // comment. The other two are unchanged; the last has an empty comment, hence the two spaces.
    EXPECT_THAT(seen,
                testing::ElementsAre("1-2 http://b/p/1.jpg 后来的评论 2",
                                     "1-1 http://a/p/1.jpg 第二条 1", "1-1 http://a/p/1.jpg  1"));
    // The removed row's sightings must have moved to the kept item, so none may refer to a row
    // that is gone.
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM sightings WHERE item NOT IN (SELECT id FROM "
                            "items)")
                  .getInt(),
              0);
    // The merge replaced this comment, so its words are no longer found; 第 now occurs just in the
    // second post's comment.
    EXPECT_TRUE(search("第一条").empty());
    EXPECT_EQ(search("第").size(), 1u);
}

// The merge may take out the newest row: the items later harvests add are still found.
TEST_F(ArchiveRecords, ItemsAddedAfterAMergeAreFound) {
    const UserPtr wang = friend_named("3000003", "王小明");
    const auto sea = [&](const std::string& address) {
        return with_picture(post(wang, "看海", "12月1日 08:00", DateTime{2026, 12, 1, 8, 0}),
                            address);
    };
    harvest({{sea("http://a/p/1.jpg")}}, kDec18);
    harvest({{sea("http://b/p/9.jpg")}}, kDec18);
    {
        SQLite::Database db(path_, SQLite::OPEN_READWRITE);
        // Row 2 is the newest, and the merge into row 1 takes it out. If its id were given out
        // again while the index still counted as reaching 2, the next item would be passed over.
        db.exec(
            "UPDATE items SET picture = 'http://b/p/1.jpg' WHERE id = 2; PRAGMA user_version = 3");
    }
    // The opening made by this search does the merge, so the next harvest records into the merged
    // archive.
    ASSERT_EQ(search("看海").size(), 1u);
    harvest({{post(wang, "日出", "12月3日 08:00", DateTime{2026, 12, 3, 8, 0})}}, kDec20);
    EXPECT_EQ(search("日出").size(), 1u);
}

// A row whose time fits several kept items joins the nearest, as a harvest's reading does: the
// later harvest read the post of four days back with its exact time, from another host.
TEST_F(ArchiveRecords, AMergedRowJoinsTheNearestItem) {
    const UserPtr wang = friend_named("3000003", "王小明");
    const auto sea = [&](const std::string& address, const std::string& display,
                         const DateTime& time) {
        return with_picture(post(wang, "打卡", display, time), address);
    };
    harvest({{sea("http://a/p/1.jpg", "3天前", DateTime{2026, 12, 15, 22, 0}),
              sea("http://a/p/1.jpg", "4天前", DateTime{2026, 12, 14, 22, 0})}},
            kDec18);
    // 22:30 on the 14th is half an hour from the second item and 23 and a half hours from the
    // first, so the second is the nearest.
    harvest({{sea("http://b/p/9.jpg", "12月14日 22:30", DateTime{2026, 12, 14, 22, 30})}}, kDec20);
    {
        SQLite::Database db(path_, SQLite::OPEN_READWRITE);
        db.exec(
            "UPDATE items SET picture = 'http://b/p/1.jpg' WHERE id = 3; PRAGMA user_version = 3");
    }
    ASSERT_EQ(search("打卡").size(), 2u);
    SQLite::Database db(path_);
    SQLite::Statement rows(db, "SELECT display_time FROM items ORDER BY id");
    std::vector<std::string> shown;
    while (rows.executeStep()) shown.push_back(rows.getColumn(0).getString());
    // The joined item takes the exact date in place of its count back, while the first keeps the
    // text it had.
    EXPECT_THAT(shown, testing::ElementsAre("3天前", "12月14日 22:30"));
}

TEST_F(ArchiveRecords, AFullDiskKeepsWhatWasWrittenAndSaysSoOnce) {
    const UserPtr wang = friend_named("3000003", "王小明");
    // The 600 posts are split into six pages of 100. The number at the end makes each text
    // different, and the 300 letters make a page large enough to need more room in the file.
    std::vector<std::vector<Reading>> pages(6);
    for (int i = 0; i < 600; ++i) {
        pages[i / 100].push_back(post(wang, std::string(300, 'a') + std::to_string(i),
                                      "12月1日 08:00", DateTime{2026, 12, 1, 8, 0}));
    }
    auto recorder = start();
    ASSERT_FALSE(recorder->record_page(items(pages[0]), kDec18).reached_known);
    // The first page must be in the file before its size is read, or the limit below would cut
    // that page off as well.
    recorder->wait_written();
    // The disk fills up: no page may be added to the file from here on.
    const std::int64_t pages_now =
        recorder->archive().db().execAndGet("PRAGMA page_count").getInt64();
    // SQLite applies this limit to the connection that sets it, so it has to be set on the
    // recorder's own.
    recorder->archive().db().exec("PRAGMA max_page_count = " + std::to_string(pages_now));
    for (std::size_t p = 1; p < pages.size(); ++p) {
        // A page still reports its 100 new items after the writing has failed, so the harvest can
        // go on; the failure shows in failed() and in the log.
        EXPECT_EQ(recorder->record_page(items(pages[p]), kDec18).new_items, 100u);
    }
    recorder->finish(RecordedEnding::complete, 0);
    EXPECT_TRUE(recorder->failed());
    // The recorder must be gone before content() opens the archive, which is in use until then.
    recorder.reset();

    std::size_t said = 0;
    for (const LogRecord& record : log_) {
        if (record.message.find("本次获取的内容只保存在内存中") != std::string::npos) {
            ++said;
            EXPECT_EQ(record.level, "ERROR");
            EXPECT_NE(record.message.find(path_.string()), std::string::npos);
        }
    }
    // Five pages could not be stored, but the message is logged once for the harvest.
    EXPECT_EQ(said, 1u);
    EXPECT_EQ(item_count(), 100);
    EXPECT_EQ(content().all_messages.size(), 100u);
}

TEST_F(ArchiveRecords, ADamagedOrTruncatedArchiveIsNamedInTheError) {
    const UserPtr wang = friend_named("3000003", "王小明");
    std::vector<Reading> page;
    // 300 texts of more than 200 bytes make a file of many database pages, so the damage done
    // halfway through it falls among the stored items.
    for (int i = 0; i < 300; ++i) {
        page.push_back(post(wang, "内容" + std::to_string(i) + std::string(200, 'x'),
                            "12月1日 08:00", DateTime{2026, 12, 1, 8, 0}));
    }
    harvest({page}, kDec18);
    const std::uintmax_t size = fs::file_size(path_);
    ASSERT_GT(size, 100000u);
    const fs::path intact = dir_ / "intact";
    // The copy is taken while no connection is open, and it restores the archive between the two
    // kinds of damage.
    fs::copy_file(path_, intact);

    // Damage may not show when the file is opened, so the content is loaded and searched as well.
    // The result is the kind of the error, or empty if nothing was thrown, which fails the
    // comparisons below.
    const auto error_of = [&] {
        try {
            auto archive = Archive::open(path_, Archive::Access::read);
            load_archive_content(*archive);
            read_hits(*archive, search_archive(*archive, "内容"), 0, 10);
        } catch (const ArchiveError& error) {
            EXPECT_NE(std::string(error.what()).find(path_.string()), std::string::npos);
            return std::optional(error.kind());
        }
        return std::optional<ArchiveError::Kind>();
    };
    fs::resize_file(path_, size / 2);
    EXPECT_EQ(error_of(), ArchiveError::Kind::damaged);

    fs::copy_file(intact, path_, fs::copy_options::overwrite_existing);
    {
        // Opening for both reading and writing keeps the existing content; for writing alone the
        // file would be emptied first.
        std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(size / 2));
        file << std::string(65536, '\x5a');  // several whole pages
    }
    EXPECT_EQ(error_of(), ArchiveError::Kind::damaged);

    // The file is replaced as a whole this time, so not even its beginning is that of a database.
    std::ofstream(path_, std::ios::trunc) << "not a database at all, just some text";
    EXPECT_EQ(error_of(), ArchiveError::Kind::damaged);
}

}  // namespace
}  // namespace kelpmoor
