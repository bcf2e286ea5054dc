// The archive's record of kept pictures: what a job writes is there for the next one, and an
// archive written before pictures were kept gains the record when it is opened.
#include "archive/picture_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "archive/archive.h"
#include "archive/archive_schema.h"
#include "archive/picture_lookup.h"

namespace kelpmoor {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty directory of its own and removes it afterwards. The process id in the
// name keeps test processes that run at the same time apart.
class PictureTable : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kelpmoor_picture_table_" + std::to_string(getpid()));
        // An earlier process with the same id may have left files behind, and its records would
        // spoil the checks.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Uses the same path and account at each call, so a second call in a test finds what the first
    // one left on disk.
    std::unique_ptr<Archive> open() {
        return Archive::open(archive_path(dir_, "10001"), Archive::Access::record,
                             ArchiveAccount{"10001", "测试用户"});
    }

    fs::path dir_;
};

TEST_F(PictureTable, KeepsEachAddressWithItsFileAcrossOpenings) {
    {
        // The inner scope ends this archive before the next opening, so what is read below has to
        // come from the file.
        const auto archive = open();
        ArchivePictureIndex index(archive->db());
        EXPECT_EQ(index.kept_file("http://a/1"), std::nullopt);
        index.keep("http://a/1", "aa.jpg");
        index.keep("http://a/2", "aa.jpg");  // one picture under two addresses
        index.keep("http://a/3", "bb.bin");
        index.keep("http://a/3", "cc.png");  // fetched again after its file went missing
    }
    const auto archive = open();
    ArchivePictureIndex index(archive->db());
    EXPECT_EQ(index.kept_file("http://a/1"), "aa.jpg");
    EXPECT_EQ(index.kept_file("http://a/3"), "cc.png");
    EXPECT_EQ(index.all_kept(),
              (std::unordered_map<std::string, std::string>{
                  {"http://a/1", "aa.jpg"}, {"http://a/2", "aa.jpg"}, {"http://a/3", "cc.png"}}));
}

TEST_F(PictureTable, TheLookupOfAWindowNamesOnlyCopiesWhoseFilesAreThere) {
    const auto archive = open();
    ArchivePictureIndex index(archive->db());
    index.keep("http://a/1", "aa.jpg");
    index.keep("http://a/2", "gone.png");
    // Both addresses are on record, but just aa.jpg is put on disk.
    fs::create_directories(dir_ / "pictures");
    { std::ofstream(dir_ / "pictures" / "aa.jpg") << "picture"; }

    const KeptPictures kept(*archive, dir_.string());
    // The size counts the records, so the address whose file is gone is included.
    EXPECT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept.path_of("http://a/1"), (dir_ / "pictures" / "aa.jpg").string());
    EXPECT_EQ(kept.path_of("http://a/2"), std::nullopt) << "its file was removed";
    EXPECT_EQ(kept.path_of("http://a/3"), std::nullopt);
    EXPECT_EQ(KeptPictures().path_of("http://a/1"), std::nullopt);
}

TEST_F(PictureTable, AnArchiveOfTheVersionBeforeGainsTheTableAndKeepsTheRest) {
    {
        // The archive is created in its present form and then taken back to version 1 by hand. A
        // later version that adds a table needs that table dropped here too, or the older archive
        // would still hold it.
        const auto archive = open();
        // The tables of later versions go as well.
        archive->db().exec("DROP TABLE pictures; DROP TABLE search_state");
        // SQLite keeps user_version in the database file, so the next opening reads 1 and has to
        // upgrade.
        archive->db().exec("PRAGMA user_version = 1");
    }
    const auto archive = open();
    EXPECT_EQ(archive->db().execAndGet("PRAGMA user_version").getInt(), archive_schema_version());
    EXPECT_EQ(archive->account().uin, "10001");
    ArchivePictureIndex index(archive->db());
    // Writing and reading a row shows that the table is back, beyond the version number having
    // changed.
    index.keep("http://a/1", "aa.jpg");
    EXPECT_EQ(index.kept_file("http://a/1"), "aa.jpg");
}

}  // namespace
}  // namespace kelpmoor
