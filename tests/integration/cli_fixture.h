// What the command-line tests share: the built program, a working folder of each test's own, and
// the temporary files a run must not leave behind.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kelpmoor::fixtures {

inline const char* const kCli = KELPMOOR_BINARY_DIR "/src/cli/kelpmoor-cli";

// A test with a working folder of its own in the temporary folder, named after `prefix`, this
// process and the test: emptied before the test and removed after it.
class CliWorkFolderTest : public ::testing::Test {
  protected:
    explicit CliWorkFolderTest(std::string prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override {
        work_ = std::filesystem::temp_directory_path() /
                (prefix_ + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(work_);
        std::filesystem::create_directories(work_);
    }
    void TearDown() override { std::filesystem::remove_all(work_); }

    std::filesystem::path work_;

  private:
    std::string prefix_;
};

// Every temporary file left in the tree: the QR picture's and the exports' staged files.
inline std::vector<std::string> temporary_files(const std::filesystem::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().filename();
        if (name.starts_with("kelpmoor-qr-") || name.ends_with(".tmp")) found.push_back(name);
    }
    return found;
}

}  // namespace kelpmoor::fixtures
