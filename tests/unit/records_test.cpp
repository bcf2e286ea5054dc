/*
 * Checks the small text builders of the model, the harvest store and the log. The address and time
 * tests compare finished strings. The store tests take a generation number first and pass it to
 * each append, which shows how a reset shuts out writers that began before it, and how snapshots
 * behave while another thread appends. The log tests swap in a sink that collects records. Service
 * root, log sink, debug flag and working directory are shared by the whole process, so each test
 * that changes one puts it back before it ends.
 */
#include "model/records.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "model/content_store.h"
#include "model/log.h"
#include "service/service_addresses.h"

namespace kelpmoor {
namespace {

TEST(Records, AvatarAndProfileAddressesOfAQqNumber) {
    set_service_root("");
    EXPECT_EQ(service_host(Service::qzone_user), "user.qzone.qq.com");
    EXPECT_EQ(avatar_address("123456"), "http://q1.qlogo.cn/g?b=qq&nk=123456&s=100");
    EXPECT_EQ(profile_address("123456"), "https://user.qzone.qq.com/123456/");
    set_service_root("http://127.0.0.1:18080/");
    EXPECT_EQ(avatar_address("42"), "http://127.0.0.1:18080/g?b=qq&nk=42&s=100");
    EXPECT_EQ(profile_address("42"), "http://127.0.0.1:18080/42/");
    EXPECT_EQ(service_host(Service::qzone_user), "127.0.0.1:18080");
    set_service_root("");
}

TEST(Records, MessageStartsWithoutPictureAndComment) {
    Message message;
    EXPECT_FALSE(message.images);
    EXPECT_EQ(message.comment, nullptr);
    EXPECT_FALSE(has_usable_image(message));
    // Text alone is not enough for a usable image: this value is set but has no http scheme, so it
    // is refused.
    message.images = "ftp-less/no-scheme.jpg";
    EXPECT_FALSE(has_usable_image(message));
    message.images = "https://a/b.jpg";
    EXPECT_TRUE(has_usable_image(message));
}

TEST(TimeText, NineteenOrTwentySixCharactersOrNone) {
    EXPECT_EQ(time_text(DateTime{2024, 3, 5, 21, 7, 9, 0}), "2024-03-05 21:07:09");
    EXPECT_EQ(time_text(DateTime{2024, 3, 5, 21, 7, 9, 5}), "2024-03-05 21:07:09.000005");
    EXPECT_EQ(time_text(std::nullopt), "None");
    // The year is padded to four digits, and the 999999 microseconds are cut off, not rounded up
    // to second 6.
    EXPECT_EQ(time_text_seconds(DateTime{987, 1, 2, 3, 4, 5, 999999}), "0987-01-02 03:04:05");
    // Values too wide for their places are printed whole.
    EXPECT_EQ(time_text(DateTime{12345, 1, 2, 3, 4, 5, 1234567}), "12345-01-02 03:04:05.1234567");
    // The sign counts towards the width of two, so -1 gets no zero, while 120 microseconds are
    // filled up to six digits.
    EXPECT_EQ(time_text(DateTime{2024, -1, 2, 3, 4, 5, 120}), "2024--1-02 03:04:05.000120");
}

TEST(ContentStore, ResetEmptiesHarvestButKeepsLoginSlotsAndRefusesStaleAppends) {
    ContentStore store;
    store.set_save_path("/tmp/x");
    store.set_qzone_link("https://link");
    const auto generation = store.generation();
    auto author = std::make_shared<User>("1", "a");
    // Both appends store a message, but only this one brings an author, hence two messages and one
    // friend in the snapshot below.
    ASSERT_TRUE(store.append_item(generation, std::make_shared<Message>(), author));
    ASSERT_TRUE(store.append_item(generation, std::make_shared<Message>(), nullptr));
    store.update_for(generation, [](ContentData& d) {
        d.most_interactive_user.push_back({"a", "1", 2});
        d.unreadable_times = 4;
    });
    // A snapshot is taken apart from the store, so the reset below has to be observed through a
    // second one.
    auto before = store.snapshot();
    EXPECT_EQ(before.all_messages.size(), 2u);
    EXPECT_EQ(before.friends.size(), 1u);

    store.reset_save_content();
    auto after = store.snapshot();
    EXPECT_TRUE(after.all_messages.empty());
    EXPECT_TRUE(after.friends.empty());
    EXPECT_TRUE(after.most_interactive_user.empty());
    EXPECT_EQ(after.unreadable_times, 0u);
    EXPECT_EQ(after.save_path, "/tmp/x");
    EXPECT_EQ(after.qzone_link, "https://link");
    // The generation was read before the reset, so this append must return false and leave the
    // store empty.
    EXPECT_FALSE(store.append_item(generation, std::make_shared<Message>(), author));
    EXPECT_TRUE(store.snapshot().all_messages.empty());
}

TEST(ContentStore, SnapshotsWhileAnotherThreadAppends) {
    ContentStore store;
    const auto generation = store.generation();
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i)
            store.append_item(generation, std::make_shared<Message>(), nullptr);
    });
    std::size_t last = 0;
    for (int i = 0; i < 200; ++i) {
        const auto size = store.snapshot().all_messages.size();
        // Equal sizes are allowed because the writer may not have run between two snapshots; a
        // smaller one would mean a lost message.
        EXPECT_GE(size, last);
        last = size;
    }
    // The exact count holds only once the writer has finished, so the join comes before the last
    // snapshot.
    writer.join();
    EXPECT_EQ(store.snapshot().all_messages.size(), 20000u);
}

TEST(Log, FormatsLineAndColoursByExactLevel) {
    std::vector<LogRecord> seen;
    // The sink refers to the local vector, so it has to be replaced before the vector goes out of
    // scope.
    auto previous = set_log_sink([&](const LogRecord& r) { seen.push_back(r); });
    log("开始运行...", "SUCCESS");
    log("plain");
    log("two\nlines", "success");
    log("x", "ERROR");
    log("y", "DEBUG");
    set_log_sink(previous);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_TRUE(std::regex_match(
        seen[0].text,
        std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] - \[SUCCESS\] 开始运行\.\.\.)")));
    EXPECT_EQ(seen[0].colour, "green");
    EXPECT_EQ(seen[1].level, "INFO");
    EXPECT_EQ(seen[1].colour, "blue");
    // Levels are matched by exact case: "success" is not "SUCCESS" and gets the same blue as INFO.
    EXPECT_EQ(seen[2].colour, "blue");
    EXPECT_NE(seen[2].text.find("two\nlines"), std::string::npos);
    EXPECT_EQ(seen[3].colour, "red");
    EXPECT_EQ(seen[4].colour, "yellow");
}

// A sink runs without any lock held: one that logs again or replaces the sink does not deadlock.
TEST(Log, SinkMayLogAndReplaceTheSink) {
    std::vector<std::string> seen;
    LogSink previous;
    // The sink captures `previous` by reference, so it sees the value assigned here by the time
    // "last" arrives. It records each message before acting on it, which puts "outer" ahead of the
    // nested "inner" and still keeps "last".
    previous = set_log_sink([&](const LogRecord& r) {
        seen.push_back(r.message);
        if (r.message == "outer") log("inner");
        if (r.message == "last") set_log_sink(previous);
    });
    log("outer");
    log("last");
    log("after the sink was restored");
    EXPECT_EQ(seen, (std::vector<std::string>{"outer", "inner", "last"}));
}

TEST(Log, DebugFileOnlyWhenDebugIsSetAndWithoutTheLevel) {
    namespace fs = std::filesystem;
    const fs::path previous_dir = fs::current_path();
    const fs::path dir = fs::temp_directory_path() / ("kelpmoor-log-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The log file is opened by a relative name, so the test moves into a scratch directory to
    // find it and to leave nothing elsewhere.
    fs::current_path(dir);
    auto previous = set_log_sink([](const LogRecord&) {});
    log("quiet");
    EXPECT_FALSE(fs::exists("log.txt"));
    set_debug(true);
    log("第一行\n第二行", "ERROR");
    log("again");
    set_debug(false);
    log("not written");
    set_log_sink(previous);
    std::ifstream file("log.txt", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    // The working directory is left before it is deleted, so that later tests do not run in one
    // that is gone.
    fs::current_path(previous_dir);
    fs::remove_all(dir);
    EXPECT_TRUE(std::regex_match(
        text.str(), std::regex(R"(\[[-0-9: ]{19}\] - 第一行\n第二行\n\[[-0-9: ]{19}\] - again\n)")))
        << text.str();
}

}  // namespace
}  // namespace kelpmoor
