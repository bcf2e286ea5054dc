// One account's archive: the SQLite file beside the exports, opened to read or to record a
// harvest, with every failure said as a sentence that names the file.
#pragma once

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kelpmoor {

class ArchiveError : public std::runtime_error {
  public:
    enum class Kind { missing, damaged, newer, in_use, full, unusable };

    ArchiveError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

// The text of a failure of `path` ("本地备份已损坏或不完整：{path}（{detail}）", ...).
std::string archive_error_text(ArchiveError::Kind kind, const std::filesystem::path& path,
                               std::string_view detail);

// Turns a failure of the SQLite layer (or anything else) into an ArchiveError naming `path`.
[[noreturn]] void throw_archive_error(const std::filesystem::path& path);

struct ArchiveAccount {
    std::string uin;
    std::optional<std::string> nickname;
};

// "{uin}_archive.sqlite": the archive of `uin` in a result directory.
std::filesystem::path archive_path(const std::filesystem::path& result_dir, std::string_view uin);

// Whether a file name is an archive's.
bool is_archive_name(std::string_view file_name);

class Archive {
  public:
    enum class Access {
        read,    // an existing archive; other readers may share it
        record,  // created when missing; no other process may open it until this one closes
    };

    // How long an open waits for another process to let go of the file.
    static constexpr std::chrono::milliseconds kBusyWait{2000};

    // Opens the archive at `path`, bringing an older file to this program's version. A missing
    // file is created (readable by its owner only) for `record` when `account` names whose it
    // is. Throws ArchiveError; a file of a newer program is left as it is.
    static std::unique_ptr<Archive> open(const std::filesystem::path& path, Access access,
                                         const std::optional<ArchiveAccount>& account = {},
                                         std::chrono::milliseconds busy_wait = kBusyWait);

    const std::filesystem::path& path() const { return path_; }
    SQLite::Database& db() { return db_; }
    ArchiveAccount account();
    // Records the account's nickname as a harvest last read it.
    void set_nickname(const std::string& nickname);

  private:
    Archive(std::filesystem::path path, int flags, std::chrono::milliseconds busy_wait);

    std::filesystem::path path_;
    SQLite::Database db_;
};

}  // namespace kelpmoor
