// Saving a picture over loopback: the real client against the simulator's picture service.
#include "output/save_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>

#include "log_capture.h"
#include "model/log.h"
#include "qzone_sim.h"
#include "service/http_client.h"
#include "wait.h"

namespace kelpmoor {
namespace {

namespace fs = std::filesystem;

class SaveImage : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("kelpmoor_save_image_" + std::to_string(getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    sim::Simulator& start(sim::SimOptions options = {}) {
        sim_ = std::make_unique<sim::Simulator>(options);
        sim_->start();
        return *sim_;
    }
    std::vector<LogRecord> records() const { return log_.records(); }
    std::size_t files() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
    }

    fs::path dir_;
    std::unique_ptr<sim::Simulator> sim_;
    fixtures::LogCapture log_;
};

TEST(SanitizedFileName, ReplacesTheNineCharacters) {
    EXPECT_EQ(sanitized_file_name("2024-03-05 21:07:09"), "2024-03-05 21_07_09");
    EXPECT_EQ(sanitized_file_name("2024-03-05 21:07:09.250000"), "2024-03-05 21_07_09.250000");
    EXPECT_EQ(sanitized_file_name("a<b>c:d\"e/f\\g|h?i*j"), "a_b_c_d_e_f_g_h_i_j");
    EXPECT_EQ(sanitized_file_name("None"), "None");
    EXPECT_EQ(sanitized_file_name("照片 #1."), "照片 #1.");
}

TEST(PictureExtension, ComesFromTheFirstBytes) {
    using namespace std::string_view_literals;
    const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
        {"\xFF\xD8\xFF\xE0\0\x10JFIF"sv, "jpg"},
        {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR"sv, "png"},
        {"GIF89a\x01\0"sv, "gif"},
        {"GIF87a"sv, "gif"},
        {"RIFF\x24\0\0\0WEBPVP8 "sv, "webp"},
        {"RIFF\x24\0\0\0WAVEfmt "sv, std::nullopt},
        {"<html><body>error</body></html>"sv, std::nullopt},
        {"\xFF\xD8"sv, std::nullopt},
        {""sv, std::nullopt},
    };
    for (const auto& [bytes, extension] : cases) {
        EXPECT_EQ(picture_extension(bytes), extension) << testing::PrintToString(bytes);
    }
}

TEST_F(SaveImage, WritesTheBodyUnderTheTimeTextAndKeepsEarlierSaves) {
    sim::Simulator& sim = start();
    const std::string url = sim.root() + "/pic/abc/m/0";
    const std::string expected = http_get(HttpRequest{url}).body;
    const fs::path earlier = dir_ / "2024-03-05 21_07_09.jpg";
    { std::ofstream(earlier) << "older picture"; }

    save_image(url, "2024-03-05 21:07:09", dir_.string());
    save_image(url, "2024-03-05 21:07:09", dir_.string());

    const auto read = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    };
    EXPECT_EQ(read(earlier), "older picture");
    EXPECT_EQ(read(dir_ / "2024-03-05 21_07_09_2.jpg"), expected);
    EXPECT_EQ(read(dir_ / "2024-03-05 21_07_09_3.jpg"), expected);
    EXPECT_EQ(files(), 3u);
    ASSERT_EQ(records().size(), 2u);
    EXPECT_EQ(records()[0].level, "INFO");
    EXPECT_EQ(records()[0].message,
              "图片保存成功：" + dir_.string() + "/2024-03-05 21_07_09_2.jpg");
    EXPECT_TRUE(sim.violations().empty()) << sim.violations().front();
}

TEST_F(SaveImage, AnAnswerThatIsNoPictureWritesNothing) {
    sim::SimOptions options;
    options.faults = {{sim::Endpoint::picture, sim::Fault::garbage}};
    sim::Simulator& sim = start(options);
    save_image(sim.root() + "/pic/abc/m/0", "None", dir_.string());
    EXPECT_EQ(files(), 0u);
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].level, "ERROR");
    EXPECT_NE(records()[0].message.find("不是图片"), std::string::npos);
}

TEST_F(SaveImage, AnotherStatusWritesAndLogsNothing) {
    sim::SimOptions options;
    options.picture_status = 404;
    sim::Simulator& sim = start(options);
    save_image(sim.root() + "/pic/abc/m/0", "None", dir_.string());
    EXPECT_EQ(files(), 0u);
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(sim.request_count("/pic/abc/m/0"), 1u);
}

TEST_F(SaveImage, AStalledServiceEndsWithTheErrorTextAlone) {
    sim::SimOptions options;
    options.pictures_stall = true;
    sim::Simulator& sim = start(options);
    PictureFetchLimits limits;
    limits.read_timeout = std::chrono::milliseconds(300);
    save_image(sim.root() + "/pic/abc/m/0", "None", dir_.string(), limits);
    EXPECT_EQ(files(), 0u);
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].level, "ERROR");
    EXPECT_FALSE(records()[0].message.empty());
}

TEST_F(SaveImage, ACancelEndsAStalledSaveQuietly) {
    sim::SimOptions options;
    options.pictures_stall = true;
    sim::Simulator& sim = start(options);
    CancelToken cancel;
    std::thread closing([cancel, &sim] {
        // Once the picture's answer has begun to stall.
        fixtures::wait_until([&] { return sim.request_count("/pic/abc/m/0") == 1; });
        cancel.cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    save_image(sim.root() + "/pic/abc/m/0", "None", dir_.string(), {}, cancel);
    closing.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(files(), 0u);
}

TEST_F(SaveImage, AnUnreachableAddressOrAnUnwritableDirectoryLogsTheError) {
    save_image("http://127.0.0.1:1/pic/x", "None", dir_.string());
    sim::Simulator& sim = start();
    save_image(sim.root() + "/pic/abc/m/0", "None", (dir_ / "missing").string());
    const auto logged = records();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].level, "ERROR");
    EXPECT_EQ(logged[1].level, "ERROR");
    EXPECT_NE(logged[1].message.find("missing"), std::string::npos);
    EXPECT_EQ(files(), 0u);
}

TEST_F(SaveImage, WithoutAResultDirectoryItRefuses) {
    sim::Simulator& sim = start();
    save_image(sim.root() + "/pic/abc/m/0", "None", "");
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].message, "保存失败：结果目录尚未创建");
    EXPECT_EQ(records()[0].level, "ERROR");
    EXPECT_EQ(sim.request_count("/pic/abc/m/0"), 0u);
}

}  // namespace
}  // namespace kelpmoor
