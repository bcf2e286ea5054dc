// Keeping every picture of an account: the real client against the simulator's pictures in each
// format, a job after a job, failures, a cancel, and the offline page that links the copies.
#include "archive/picture_job.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "archive/picture_addresses.h"
#include "archive/picture_hash.h"
#include "archive/picture_offline_page.h"
#include "images.h"
#include "model/log.h"
#include "qzone_sim.h"
#include "service/http_client.h"
#include "service/service_addresses.h"

namespace kelpmoor {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::HasSubstr;

class MemoryIndex : public PictureIndex {
  public:
    std::optional<std::string> kept_file(const std::string& address) override {
        const auto found = files.find(address);
        if (found == files.end()) return std::nullopt;
        return found->second;
    }
    void keep(const std::string& address, const std::string& file_name) override {
        files[address] = file_name;
    }

    std::map<std::string, std::string> files;
};

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    if (!fs::exists(dir)) return names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

// The path of an address as the simulator sees it: no scheme, host or query.
std::string path_of(const std::string& address) {
    const std::size_t start = address.find('/', address.find("//") + 2);
    return address.substr(start, address.find('?', start) - start);
}

std::string expected_extension(const std::string& address) {
    if (path_of(address) == "/g") return "png";  // avatars are PNG
    switch (sim::picture_kind_of(path_of(address))) {
        case sim::PictureKind::jpeg:
            return "jpg";
        case sim::PictureKind::png:
            return "png";
        case sim::PictureKind::gif:
            return "gif";
        case sim::PictureKind::webp:
            return "webp";
        case sim::PictureKind::none:
            break;
    }
    return "bin";
}

UserPtr user(std::string uin) {
    return std::make_shared<const User>(std::move(uin), "用户" + uin);
}

class PictureJob : public testing::Test {
  protected:
    void SetUp() override {
        save_path_ = fs::temp_directory_path() /
                     ("kelpmoor_picture_job_" + std::to_string(getpid()) + "_" +
                      testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(save_path_);
        fs::create_directories(save_path_);
        folder_ = pictures_dir(save_path_.string());
        previous_sink_ = set_log_sink([](const LogRecord&) {});
    }
    void TearDown() override {
        set_log_sink(previous_sink_);
        set_service_root("");
        fs::remove_all(save_path_);
    }

    sim::Simulator& start(sim::SimOptions options = {}) {
        options.mixed_picture_formats = true;
        sim_ = std::make_unique<sim::Simulator>(options);
        sim_->start();
        set_service_root(sim_->root());
        return *sim_;
    }

    // A harvest of `count` messages with a picture each, one picture shown twice and one address
    // that is no usable picture, by five authors with a commenter, and one friend more.
    ContentData harvest(std::size_t count) const {
        ContentData data;
        data.now_login_user = user("10001");
        data.save_path = save_path_.string();
        for (std::size_t i = 0; i < count; ++i) {
            auto message = std::make_shared<Message>();
            message->user = user(std::to_string(20001 + i % 5));
            message->content = "第 " + std::to_string(i) + " 条 <b>&";
            message->images = i % 2 ? sim_->root() + "/pic/" + std::to_string(i) + "/s&ek=1&kp=1"
                                    : sim_->root() + "/psc/" + std::to_string(i) + "!/s/0";
            if (i == 3) {
                auto comment = std::make_shared<Comment>();
                comment->user = user("30001");
                comment->content = "评论";
                message->comment = comment;
            }
            data.all_messages.push_back(message);
        }
        auto repeated = std::make_shared<Message>(*data.all_messages.front());
        data.all_messages.push_back(repeated);
        auto unusable = std::make_shared<Message>();
        unusable->user = user("20001");
        unusable->images = "/relative/picture.jpg";
        data.all_messages.push_back(unusable);
        data.friends = {user("20002"), user("40001")};
        return data;
    }

    fs::path save_path_;
    std::string folder_;
    std::unique_ptr<sim::Simulator> sim_;
    MemoryIndex index_;

  private:
    LogSink previous_sink_;
};

TEST_F(PictureJob, ThePicturesToKeepAreTheUsableAddressesThenEveryAvatarOnce) {
    start();
    const ContentData data = harvest(3);
    const auto addresses = pictures_to_keep(data);
    EXPECT_THAT(addresses, ElementsAre(*data.all_messages[0]->images, *data.all_messages[1]->images,
                                       *data.all_messages[2]->images, avatar_address("10001"),
                                       avatar_address("20001"), avatar_address("20002"),
                                       avatar_address("20003"), avatar_address("40001")));
    EXPECT_EQ(pictures_to_keep(harvest(5)).size(), 5u + 1u + 5u + 1u + 1u);  // and the commenter
}

TEST_F(PictureJob, KeepsEveryPictureOnceNamedByItsContentAndItsOwnKind) {
    sim::Simulator& sim = start();
    const auto addresses = pictures_to_keep(harvest(40));
    std::vector<PictureProgress> progress;
    std::map<std::string, std::string> ready;
    PictureJobEvents events;
    events.progress = [&](const PictureProgress& now) { progress.push_back(now); };
    events.picture_ready = [&](const std::string& address, const std::string& path) {
        ready[address] = path;
    };

    const PictureJobReport report = keep_pictures(addresses, folder_, index_, events);

    EXPECT_EQ(report.counts.total, addresses.size());
    EXPECT_EQ(report.counts.saved, addresses.size());
    EXPECT_EQ(report.counts.kept + report.counts.failed, 0u);
    EXPECT_TRUE(report.failures.empty());
    EXPECT_FALSE(report.cancelled);
    EXPECT_TRUE(sim.violations().empty()) << sim.violations().front();

    std::set<std::string> extensions;
    std::vector<std::string> not_pictures;
    std::uint64_t bytes = 0;
    std::set<std::string> files;
    for (const auto& address : addresses) {
        SCOPED_TRACE(address);
        ASSERT_TRUE(index_.files.contains(address));
        const std::string file = index_.files[address];
        const std::string body = read_bytes(fs::path(folder_) / file);
        EXPECT_EQ(file, sha256_hex(body) + "." + expected_extension(address));
        EXPECT_EQ(ready[address], folder_ + "/" + file);
        extensions.insert(file.substr(file.find('.') + 1));
        if (file.ends_with(".bin")) not_pictures.push_back(address);
        bytes += body.size();
        files.insert(file);
    }
    EXPECT_EQ(extensions, (std::set<std::string>{"bin", "gif", "jpg", "png", "webp"}));
    EXPECT_EQ(report.unknown_format, not_pictures);
    EXPECT_EQ(report.counts.bytes, bytes);
    // The pages that are no picture are all alike: one file serves them all.
    EXPECT_LT(files.size(), addresses.size());
    EXPECT_EQ(names_in(folder_), files) << "nothing else, no temporary file";
    EXPECT_EQ(fs::status(folder_).permissions() & fs::perms::all, fs::perms::owner_all);

    ASSERT_EQ(progress.size(), addresses.size() + 1);
    EXPECT_EQ(progress.front().done(), 0u);
    for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_EQ(progress[i].done(), i);
    EXPECT_EQ(progress.back().bytes, report.counts.bytes);
}

TEST_F(PictureJob, ASecondJobFetchesNothingAndAMissingFileIsFetchedAgain) {
    sim::Simulator& sim = start();
    const auto addresses = pictures_to_keep(harvest(10));
    keep_pictures(addresses, folder_, index_);
    const std::size_t requests = sim.request_log().size();

    const PictureJobReport again = keep_pictures(addresses, folder_, index_);
    EXPECT_EQ(again.counts.kept, addresses.size());
    EXPECT_EQ(again.counts.saved + again.counts.bytes, 0u);
    EXPECT_EQ(sim.request_log().size(), requests);

    fs::remove(fs::path(folder_) / index_.files[addresses[2]]);
    const PictureJobReport repaired = keep_pictures(addresses, folder_, index_);
    EXPECT_EQ(repaired.counts.saved, 1u);
    EXPECT_EQ(sim.request_log().size(), requests + 1);
    EXPECT_TRUE(fs::exists(fs::path(folder_) / index_.files[addresses[2]]));
}

TEST_F(PictureJob, FailuresAreListedInOrderAndTheNextJobTriesThemAgain) {
    sim::SimOptions options;
    options.faults = {{sim::Endpoint::picture, sim::Fault::status_500, 3, 1},
                      {sim::Endpoint::picture, sim::Fault::reset_mid_body, 6, 1}};
    sim::Simulator& sim = start(options);
    std::vector<std::string> addresses;
    for (int i = 0; i < 8; ++i) addresses.push_back(sim.root() + "/img/" + std::to_string(i));

    PictureJobLimits one_at_a_time;  // so that the request numbers name the addresses
    one_at_a_time.parallel = 1;
    const PictureJobReport report =
        keep_pictures(addresses, folder_, index_, {}, {}, one_at_a_time);
    EXPECT_EQ(report.counts.saved, 6u);
    EXPECT_EQ(report.counts.failed, 2u);
    ASSERT_EQ(report.failures.size(), 2u);
    EXPECT_EQ(report.failures[0].address, addresses[2]);
    EXPECT_EQ(report.failures[0].reason, "HTTP 500");
    EXPECT_EQ(report.failures[1].address, addresses[5]);
    EXPECT_FALSE(report.failures[1].reason.empty());
    EXPECT_FALSE(index_.files.contains(addresses[2]));
    EXPECT_EQ(names_in(folder_).size(), index_.files.size()) << "no partial file";

    const std::size_t requests = sim.request_log().size();
    const PictureJobReport retried = keep_pictures(addresses, folder_, index_);
    EXPECT_EQ(retried.counts.kept, 6u);
    EXPECT_EQ(retried.counts.saved, 2u);
    EXPECT_TRUE(retried.failures.empty());
    EXPECT_EQ(sim.request_log().size(), requests + 2);
}

TEST_F(PictureJob, ACancelEndsEveryDownloadWithinASecondAndLeavesNothingHalfWritten) {
    sim::SimOptions options;
    options.pictures_stall = true;
    sim::Simulator& sim = start(options);
    std::vector<std::string> addresses;
    for (int i = 0; i < 10; ++i) addresses.push_back(sim.root() + "/img/" + std::to_string(i));
    CancelToken cancel;
    PictureJobReport report;
    std::thread job([&] { report = keep_pictures(addresses, folder_, index_, {}, cancel); });

    // Four downloads at once, each stalled by the service.
    while (sim.request_log().size() < 4) std::this_thread::yield();
    const auto cancelled = std::chrono::steady_clock::now();
    cancel.cancel();
    job.join();

    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(1));
    EXPECT_EQ(sim.request_log().size(), 4u) << "never more than four at once";
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(report.counts.done(), 0u);
    EXPECT_TRUE(report.failures.empty());
    EXPECT_TRUE(index_.files.empty());
    EXPECT_TRUE(names_in(folder_).empty());
}

TEST_F(PictureJob, AFolderThatCannotBeMadeIsReported) {
    start();
    EXPECT_THROW(
        keep_pictures({sim_->root() + "/img/1"}, (save_path_ / "a" / "b").string(), index_),
        std::runtime_error);
}

// The offline page is the HTML export with each kept picture linked by its path in the folder.
TEST_F(PictureJob, TheOfflinePageLinksEveryKeptPictureByARelativePath) {
    start();
    const ContentData data = harvest(12);
    const auto addresses = pictures_to_keep(data);
    keep_pictures({addresses.begin() + 1, addresses.end()}, folder_, index_);  // one left out

    const auto written =
        export_offline_page(data.all_messages, "说说列表", "10001", data.save_path, index_);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, data.save_path + "/10001_说说列表_data.offline.html");
    const std::string page = read_bytes(*written);

    std::string expected = html_text(data.all_messages);
    const auto replace_all = [&](const std::string& from, const std::string& to) {
        for (std::size_t at = expected.find(from); at != std::string::npos;
             at = expected.find(from, at + to.size())) {
            expected.replace(at, from.size(), to);
        }
    };
    const auto escaped = [](std::string address) {
        return std::regex_replace(address, std::regex("&"), "&amp;");
    };
    for (const auto& [address, file] : index_.files) {
        replace_all("\"" + escaped(address) + "\"", "\"pictures/" + file + "\"");
    }
    EXPECT_EQ(page, expected);

    const std::regex source("src=\"([^\"]*)\"");
    std::size_t local = 0;
    for (std::sregex_iterator it(page.begin(), page.end(), source), end; it != end; ++it) {
        const std::string link = (*it)[1];
        if (link.starts_with("http")) continue;
        EXPECT_TRUE(fs::is_regular_file(save_path_ / link)) << link;
        ++local;
    }
    // An avatar on every card, a picture on all but one, and the picture left out on two cards.
    EXPECT_EQ(local, data.all_messages.size() + (data.all_messages.size() - 1) - 2);
    EXPECT_THAT(page, HasSubstr("src=\"" + escaped(addresses.front()) + "\""));
}

}  // namespace
}  // namespace kelpmoor
