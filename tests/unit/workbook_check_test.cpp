/*
 * Checks that a damaged workbook is noticed before it passes for a finished export. The test
 * writes a real workbook through the export, reads it into memory and finds the two archive
 * records of the first sheet. Each case then damages a fresh copy, saves it and runs the check,
 * which must pass the intact copy and throw for the others with a message that gives the reason.
 */
#include "output/workbook_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "model/log.h"
#include "output/exports.h"

namespace kelpmoor {
namespace {

namespace fs = std::filesystem;

// The byte offset of the first archive record with `signature` whose name is `name`.
std::size_t record_of(const std::string& zip, std::string_view signature, std::size_t name_at,
                      std::string_view name) {
    // Signature bytes can also occur inside compressed data, so a hit counts only if the name
    // follows at `name_at`; otherwise the search goes on one byte further.
    for (std::size_t at = zip.find(signature); at != std::string::npos;
         at = zip.find(signature, at + 1)) {
        if (zip.compare(at + name_at, name.size(), name) == 0) return at;
    }
    return std::string::npos;
}

// A workbook written by the export, damaged in each of the ways that the check must notice.
TEST(WorkbookCheck, NoticesDamagedCutAndMislabelledParts) {
    const fs::path dir = fs::temp_directory_path() / "kelpmoor-workbook-check";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const LogSink previous = set_log_sink([](const LogRecord&) {});
    std::vector<UserPtr> users;
    for (int i = 0; i < 200; ++i) {
        users.push_back(
            std::make_shared<User>(std::to_string(10000 + i), "好友" + std::to_string(i)));
    }
    ASSERT_TRUE(export_excel(users, "好友列表", "10001", dir.string()));
    set_log_sink(previous);
    std::ifstream written(dir / "10001_好友列表_data.xlsx", std::ios::binary);
    const std::string intact{std::istreambuf_iterator<char>(written), {}};
    constexpr std::string_view kSheet = "xl/worksheets/sheet1.xml";
    // In the ZIP format the name starts 30 bytes into a local header and 46 bytes into a central
    // directory entry.
    const std::size_t local = record_of(intact, "PK\x03\x04", 30, kSheet);
    const std::size_t central = record_of(intact, "PK\x01\x02", 46, kSheet);
    ASSERT_NE(local, std::string::npos);
    ASSERT_NE(central, std::string::npos);

    struct Case {
        const char* label;
        std::function<void(std::string&)> damage;
        const char* why;  // empty: the workbook passes
    };
    // The changed data byte lies 40 bytes past the sheet's name in its local record. That damage
    // may show while unpacking or only in the checksum, so just the part's name is expected in the
    // message.
    const Case cases[] = {
        {"intact", [](std::string&) {}, ""},
        {"crc changed in both headers",
         [&](std::string& zip) {
             // The stored CRC is changed alike in both records, so they still agree with each
             // other and only a CRC computed from the data shows the mismatch.
             ++zip[local + 14];
             ++zip[central + 16];
         },
         "fails its CRC"},
        {"data byte changed",
         [&](std::string& zip) { zip[local + 30 + kSheet.size() + 40] ^= 0x55; },
         "xl/worksheets/sheet1.xml"},
        {"cut in half", [](std::string& zip) { zip.resize(zip.size() / 2); },
         "not a readable archive"},
        {"not an archive", [](std::string& zip) { zip = "<html>"; }, "not a readable archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string zip = intact;
        c.damage(zip);
        const fs::path path = dir / "damaged.xlsx";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete when the check opens it.
        std::ofstream(path, std::ios::binary) << zip;
        if (*c.why == '\0') {
            EXPECT_NO_THROW(check_workbook_complete(path.string(), "target.xlsx"));
            continue;
        }
        try {
            check_workbook_complete(path.string(), "target.xlsx");
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& error) {
            const std::string text = error.what();
            // The message names the target passed as second argument, not the file that was
            // actually read.
            EXPECT_EQ(text.rfind("cannot write 'target.xlsx': the workbook came out incomplete", 0),
                      0u)
                << text;
            EXPECT_NE(text.find(c.why), std::string::npos) << text;
        }
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kelpmoor
