// Harvests of the simulator kept in the account's archive through the archiving observer: a
// new-only harvest reads only the pages with new items, keeps each item once, and leaves the
// same lists as a full harvest of the same feed.
#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "archive/archive.h"
#include "archive/archiving_observer.h"
#include "harvest/harvest_driver.h"
#include "model/log.h"
#include "output/result_lists.h"
#include "program_run.h"
#include "qzone_sim.h"
#include "service/qr_login.h"
#include "service/service_addresses.h"
#include "session/login_user.h"
#include "store_login.h"

namespace kelpmoor {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFeedPath =
    "/proxy/domain/ic2.qzone.qq.com/cgi-bin/feeds/feeds2_html_pav_all";
// The workbook is left out: it holds the moment it was written.
const std::vector<ExportFormat> kFormats = {ExportFormat::json, ExportFormat::markdown,
                                            ExportFormat::html};

// What the front end is shown: the calls it got, and the store's item count when the end came.
struct ShownObserver : SessionObserver {
    explicit ShownObserver(const ContentStore& store) : store(store) {}
    void harvest_started(HarvestMode mode) override { modes.push_back(mode); }
    void progress_text(const std::string& text) override { texts.push_back(text); }
    Paging page_harvested(const HarvestedPage&) override {
        ++pages;
        return Paging::go_on;
    }
    void harvest_ended(const HarvestOutcome&) override {
        items_at_end = store.snapshot().all_messages.size();
    }

    const ContentStore& store;
    std::vector<HarvestMode> modes;
    std::vector<std::string> texts;
    int pages = 0;
    std::size_t items_at_end = 0;
};

class ArchiveHarvest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("kelpmoor_archive_harvest_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        previous_sink_ = set_log_sink([](const LogRecord&) {});
    }
    void TearDown() override {
        set_log_sink(previous_sink_);
        set_service_root("");
        fs::remove_all(dir_);
    }

    // Starts the simulator and logs `session_` in; the login user goes into each of `stores`.
    void start(sim::SimOptions options, const std::vector<ContentStore*>& stores) {
        options.polls_before_outcome = 0;
        options.feed_clock_times = true;
        sim_ = std::make_unique<sim::Simulator>(options);
        sim_->start();
        set_service_root(sim_->root());
        ASSERT_TRUE(QR(session_));
        LoginUserObserver user_observer;
        ContentStore& first = *stores.front();
        fixtures::StoreLogin login(session_, first, [&] {
            first.set_now_login_user(get_login_user_info(session_, user_observer));
        });
        bool completed = false;
        for (int i = 0; i < 5 && !completed; ++i) completed = login.poll().logged_in;
        ASSERT_TRUE(completed);
        for (ContentStore* store : stores) store->set_now_login_user(first.now_login_user());
    }

    std::size_t requests(const std::string& count) const {
        std::size_t n = 0;
        for (const auto& line : sim_->request_log()) {
            n += line.find(kFeedPath) != std::string::npos &&
                 line.find("&count=" + count + "&") != std::string::npos;
        }
        return n;
    }

    std::int64_t archived_items() const {
        SQLite::Database db(archive_path(dir_ / "kept", "10001"));
        return db.execAndGet("SELECT count(*) FROM items").getInt64();
    }

    fs::path dir_;
    std::unique_ptr<sim::Simulator> sim_;
    SessionStore session_;
    CancelToken cancel_;
    LogSink previous_sink_;
};

// Every export of `store` written into `dir`, by file name.
std::map<std::string, std::string> exports_of(ContentStore& store, const fs::path& dir) {
    fs::create_directories(dir);
    store.set_save_path(dir.string());
    const ExportReport report = write_result_lists(store.snapshot(), kFormats);
    EXPECT_EQ(report.failed.size(), 0u);
    std::map<std::string, std::string> files;
    for (const std::string& path : report.written) {
        files[fs::path(path).filename()] = fixtures::read_file(path);
    }
    return files;
}

TEST_F(ArchiveHarvest, NewOnlyReadsThePagesWithNewItemsAndListsTheWholeArchive) {
    constexpr std::size_t kItems = 450;
    for (const std::size_t added : {0u, 1u, 99u, 100u, 230u}) {
        SCOPED_TRACE(std::to_string(added) + " items added");
        fs::remove_all(dir_ / "kept");
        fs::create_directories(dir_ / "kept");
        ContentStore kept;
        ContentStore reference;
        start({.feed_items = kItems}, {&kept, &reference});
        kept.set_save_path((dir_ / "kept").string());
        ShownObserver shown(kept);
        ArchivingObserver archiving(shown, kept);

        const HarvestOutcome full = create_card_list_view(session_, kept, archiving, cancel_);
        ASSERT_EQ(full.ending(), HarvestOutcome::Ending::completed);
        EXPECT_EQ(archived_items(), static_cast<std::int64_t>(kItems));
        EXPECT_TRUE(archiving.last_archive().failure.empty());

        sim_->add_items_on_top(added);
        const std::size_t pages_before = requests("100");
        const std::size_t probes_before = requests("10");
        kept.reset_save_content();
        const HarvestOutcome fresh = create_card_list_view(session_, kept, archiving, cancel_,
                                                           {.mode = HarvestMode::new_only});
        EXPECT_EQ(fresh.ending(), HarvestOutcome::Ending::completed);
        EXPECT_TRUE(fresh.stopped_by_caller);
        EXPECT_GT(requests("10"), probes_before) << "the count probe";
        EXPECT_EQ(requests("100") - pages_before, (added + 1 + 99) / 100);
        EXPECT_EQ(archived_items(), static_cast<std::int64_t>(kItems + added));
        EXPECT_THAT(shown.modes, ::testing::ElementsAre(HarvestMode::full, HarvestMode::new_only));
        const auto report = archiving.last_archive();
        EXPECT_TRUE(report.whole_archive_shown);
        EXPECT_EQ(report.path, archive_path(dir_ / "kept", "10001").string());

        // The whole archive is in the store before the front end hears of the end, and its
        // lists are those of a full harvest of the same feed.
        ShownObserver plain(reference);
        ASSERT_EQ(create_card_list_view(session_, reference, plain, cancel_).ending(),
                  HarvestOutcome::Ending::completed);
        EXPECT_EQ(shown.items_at_end, plain.items_at_end);
        const auto expected = exports_of(reference, dir_ / "reference");
        EXPECT_EQ(expected.size(), 14u);
        EXPECT_TRUE(exports_of(kept, dir_ / "new-only") == expected);
        sim_.reset();
    }
}

// The demo's simulator puts its port into the picture addresses: a harvest of the same account
// from another simulator reads every picture from another host, and still keeps each picture post
// once and reads only the pages with new items.
TEST_F(ArchiveHarvest, PicturesReadFromAnotherHostAreTheSameItems) {
    constexpr std::size_t kItems = 450;
    constexpr std::size_t kAdded = 130;
    fs::create_directories(dir_ / "kept");
    ContentStore kept;
    start({.feed_items = kItems}, {&kept});
    kept.set_save_path((dir_ / "kept").string());
    ShownObserver shown(kept);
    ArchivingObserver archiving(shown, kept);
    ASSERT_EQ(create_card_list_view(session_, kept, archiving, cancel_).ending(),
              HarvestOutcome::Ending::completed);
    ASSERT_EQ(archived_items(), static_cast<std::int64_t>(kItems));
    const std::string first_host = sim_->root();
    {
        SQLite::Database db(archive_path(dir_ / "kept", "10001"));
        SQLite::Statement pictures(db, "SELECT count(*) FROM items WHERE picture LIKE ? || '/%'");
        pictures.bind(1, first_host);
        ASSERT_TRUE(pictures.executeStep());
        EXPECT_GT(pictures.getColumn(0).getInt(), 50);
    }

    sim_.reset();
    start({.feed_items = kItems}, {&kept});
    ASSERT_NE(sim_->root(), first_host);
    sim_->add_items_on_top(kAdded);
    kept.reset_save_content();
    const HarvestOutcome fresh =
        create_card_list_view(session_, kept, archiving, cancel_, {.mode = HarvestMode::new_only});
    EXPECT_EQ(fresh.ending(), HarvestOutcome::Ending::completed);
    EXPECT_EQ(requests("100"), (kAdded + 1 + 99) / 100);
    EXPECT_EQ(archived_items(), static_cast<std::int64_t>(kItems + kAdded));
    sim_.reset();
}

}  // namespace
}  // namespace kelpmoor
