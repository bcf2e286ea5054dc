// The archive file itself: created private and in WAL mode, its version, a newer program's file
// left unchanged, damaged files named in the error, and a second process kept out while a harvest
// records.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "archive/archive.h"
#include "archive/archive_schema.h"

namespace kelpmoor {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the comparison exact to the byte. A file that cannot be opened gives an empty
// string, not an error.
std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class ArchiveFile : public testing::Test {
  protected:
    // The process id and the test's name make the folder, so tests that run side by side do not
    // share a file. What an earlier run with the same id left is removed first.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("kelpmoor_archive_file_" + std::to_string(getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = archive_path(dir_, "10001");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The archive stays open for recording as long as the returned pointer lives, and other
    // openings are refused until then.
    std::unique_ptr<Archive> create() {
        return Archive::open(path_, Archive::Access::record, ArchiveAccount{"10001", "测试用户"});
    }

    // The kind of the error that opening for `access` throws, after checking that it names the
    // file.
    ArchiveError::Kind open_error(Archive::Access access,
                                  std::chrono::milliseconds wait = Archive::kBusyWait) {
        // The opened archive is not kept, so an opening that succeeds is closed at once and the
        // test goes on to the failure below.
        try {
            Archive::open(path_, access, ArchiveAccount{"10001", std::nullopt}, wait);
        } catch (const ArchiveError& error) {
            EXPECT_NE(std::string(error.what()).find(path_.string()), std::string::npos)
                << error.what();
            return error.kind();
        }
        ADD_FAILURE() << "opened";
        // This value is returned just to complete the function; the failure has already been
        // added.
        return ArchiveError::Kind::unusable;
    }

    fs::path dir_;
    fs::path path_;
};

TEST_F(ArchiveFile, IsCreatedPrivateInWalModeAtThisVersionWithItsAccount) {
    EXPECT_EQ(path_.filename(), "10001_archive.sqlite");
    EXPECT_TRUE(is_archive_name(path_.filename().string()));
    {
        auto archive = create();
        EXPECT_EQ(archive->db().execAndGet("PRAGMA journal_mode").getString(), "wal");
        EXPECT_EQ(archive->db().execAndGet("PRAGMA user_version").getInt(),
                  archive_schema_version());
        // The name differs from the one given to create(), so the reading at the end shows that
        // the change was stored.
        archive->set_nickname("新昵称");
        struct stat info {};
        ASSERT_EQ(stat(path_.c_str(), &info), 0);
        // The mask drops the file type bits, which st_mode holds beside the permissions.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        ASSERT_EQ(stat((path_.string() + "-wal").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    // The block above has closed the recording archive, without which this opening would find the
    // file in use. No account is passed, so what is read comes from the file.
    auto archive = Archive::open(path_, Archive::Access::read);
    const ArchiveAccount account = archive->account();
    EXPECT_EQ(account.uin, "10001");
    EXPECT_EQ(account.nickname, "新昵称");
}

TEST_F(ArchiveFile, MissingForeignAndNewerFilesAreRefusedUnchanged) {
    // Opening for reading must not create the file, as the next line checks.
    EXPECT_EQ(open_error(Archive::Access::read), ArchiveError::Kind::missing);
    EXPECT_FALSE(fs::exists(path_));

    {
        // A sound SQLite database without the archive's tables counts as damaged too.
        SQLite::Database other(path_, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        other.exec("CREATE TABLE notes (text TEXT)");
    }
    EXPECT_EQ(open_error(Archive::Access::record), ArchiveError::Kind::damaged);
    fs::remove(path_);

    // Creating and releasing at once leaves a finished file that the plain connection below can
    // change.
    create().reset();
    {
        SQLite::Database db(path_, SQLite::OPEN_READWRITE);
        db.exec("PRAGMA user_version = " + std::to_string(archive_schema_version() + 1));
    }
    // The bytes are taken after the connection that raised the version has closed, so the
    // comparison sees just what the two refused openings do.
    const std::string before = file_bytes(path_);
    EXPECT_EQ(open_error(Archive::Access::read), ArchiveError::Kind::newer);
    EXPECT_EQ(open_error(Archive::Access::record), ArchiveError::Kind::newer);
    EXPECT_EQ(file_bytes(path_), before);
}

TEST_F(ArchiveFile, AnArchiveOfAnotherAccountIsNotRecordedInto) {
    create().reset();
    // The file belongs to 10001. The type of the error is checked here, not its kind.
    EXPECT_THROW(Archive::open(path_, Archive::Access::record, ArchiveAccount{"20002", {}}),
                 ArchiveError);
}

TEST_F(ArchiveFile, WhileAHarvestRecordsASecondOpenWaitsThenSaysInUse) {
    auto recording = create();
    // This replaces the default kBusyWait, so the test itself sets how long the refused openings
    // may wait.
    const auto wait = std::chrono::milliseconds(200);
    EXPECT_EQ(open_error(Archive::Access::record, wait), ArchiveError::Kind::in_use);
    EXPECT_EQ(open_error(Archive::Access::read, wait), ArchiveError::Kind::in_use);
    // Releasing the recording archive frees the file, and the same reading then succeeds within
    // the same wait.
    recording.reset();
    EXPECT_NO_THROW(Archive::open(path_, Archive::Access::read, {}, wait));
}

}  // namespace
}  // namespace kelpmoor
