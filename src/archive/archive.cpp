#include "archive/archive.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "archive/archive_schema.h"
#include "archive/search_index.h"
#include "archive/stored_time.h"
#include "model/date_time.h"
#include "output/utf8_path.h"

namespace kelpmoor {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kArchiveSuffix = "_archive.sqlite";

ArchiveError::Kind kind_of(int sqlite_code) {
    switch (sqlite_code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return ArchiveError::Kind::in_use;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return ArchiveError::Kind::damaged;
        case SQLITE_FULL:
            return ArchiveError::Kind::full;
        default:
            return ArchiveError::Kind::unusable;
    }
}

// A new empty file that only its owner may read: SQLite gives its journal files the same mode.
void create_private_file(const fs::path& path) {
#ifdef _WIN32
    (void)path;
#else
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return;
        throw std::system_error(errno, std::generic_category(), "open");
    }
    ::close(fd);
#endif
}

}  // namespace

std::string archive_error_text(ArchiveError::Kind kind, const fs::path& path,
                               std::string_view detail) {
    const std::string file = path_text(path);
    const std::string why = detail.empty() ? std::string() : "（" + std::string(detail) + "）";
    switch (kind) {
        case ArchiveError::Kind::missing:
            return "找不到本地备份：" + file;
        case ArchiveError::Kind::damaged:
            return "本地备份已损坏或不完整：" + file + why;
        case ArchiveError::Kind::newer:
            return "本地备份由更新版本的 Kelpmoor 写入，本程序无法读取，文件未做任何改动：" + file +
                   why;
        case ArchiveError::Kind::in_use:
            return "本地备份正被另一个 Kelpmoor 使用，请稍后再试：" + file;
        case ArchiveError::Kind::full:
            return "磁盘已满，无法写入本地备份：" + file + why;
        case ArchiveError::Kind::unusable:
            break;
    }
    return "无法使用本地备份：" + file + why;
}

void throw_archive_error(const fs::path& path) {
    try {
        throw;
    } catch (const ArchiveError&) {
        throw;
    } catch (const SQLite::Exception& error) {
        const ArchiveError::Kind kind = kind_of(error.getErrorCode());
        throw ArchiveError(kind, archive_error_text(kind, path, error.what()));
    } catch (const std::exception& error) {
        throw ArchiveError(ArchiveError::Kind::unusable,
                           archive_error_text(ArchiveError::Kind::unusable, path, error.what()));
    }
}

fs::path archive_path(const fs::path& result_dir, std::string_view uin) {
    return result_dir / native_path(std::string(uin) + std::string(kArchiveSuffix));
}

bool is_archive_name(std::string_view file_name) {
    return file_name.size() > kArchiveSuffix.size() && file_name.ends_with(kArchiveSuffix);
}

Archive::Archive(fs::path path, int flags, std::chrono::milliseconds busy_wait)
    : path_(std::move(path)), db_(path_, flags, static_cast<int>(busy_wait.count())) {}

std::unique_ptr<Archive> Archive::open(const fs::path& path, Access access,
                                       const std::optional<ArchiveAccount>& account,
                                       std::chrono::milliseconds busy_wait) {
    using Kind = ArchiveError::Kind;
    try {
        std::error_code error;
        if (!fs::exists(path, error)) {
            if (access == Access::read || !account) {
                throw ArchiveError(Kind::missing, archive_error_text(Kind::missing, path, {}));
            }
            create_private_file(path);
        }
        // The version is read on a connection that cannot write, so that a newer program's file
        // stays exactly as it is (a writing connection would fold its journal in on closing).
        const int version =
            SQLite::Database(path, SQLite::OPEN_READONLY, static_cast<int>(busy_wait.count()))
                .execAndGet("PRAGMA user_version")
                .getInt();
        if (version > archive_schema_version()) {
            throw ArchiveError(
                Kind::newer,
                archive_error_text(Kind::newer, path,
                                   "格式 " + std::to_string(version) + "，本程序支持到格式 " +
                                       std::to_string(archive_schema_version())));
        }
        std::unique_ptr<Archive> archive(new Archive(path, SQLite::OPEN_READWRITE, busy_wait));
        SQLite::Database& db = archive->db_;
        // The recording connection keeps its locks until it closes, so a second process waits
        // and is then told the archive is in use, instead of writing between its pages.
        if (access == Access::record) db.exec("PRAGMA locking_mode = EXCLUSIVE");
        if (version == 0) {
            // A new file, or one that some other program left: only an empty one becomes ours.
            const int tables = db.execAndGet("SELECT count(*) FROM sqlite_master").getInt();
            if (tables != 0 || !account || access == Access::read) {
                throw ArchiveError(Kind::damaged,
                                   archive_error_text(Kind::damaged, path, "不是 Kelpmoor 的备份"));
            }
            // Items carry about 1 KB of markup each: larger pages write a harvest faster.
            db.exec("PRAGMA page_size = 16384");
            db.exec("PRAGMA journal_mode = WAL");
        }
        db.exec("PRAGMA synchronous = NORMAL");
        // A harvest writes page after page: a larger cache and fewer checkpoints (each copies the
        // pages written since the last into the file) let it write the same pages less often.
        if (access == Access::record) {
            db.exec("PRAGMA cache_size = -65536");
            db.exec("PRAGMA wal_autocheckpoint = 16384");
        }
        add_search_function(db);
        if (version < archive_schema_version()) migrate_archive(db, version);
        if (version == 0) {
            SQLite::Statement insert(
                db, "INSERT INTO account (id, uin, nickname, created) VALUES (1, ?, ?, ?)");
            insert.bind(1, account->uin);
            if (account->nickname) insert.bind(2, *account->nickname);
            insert.bind(3, stored_time(local_now()));
            insert.exec();
        }
        const ArchiveAccount owner = archive->account();
        if (account && owner.uin != account->uin) {
            throw ArchiveError(
                Kind::unusable,
                archive_error_text(Kind::unusable, path, "这是 QQ " + owner.uin + " 的备份"));
        }
        // Items that a harvest cut off wrote after its last addition to the index.
        if (index_behind(db)) {
            SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
            index_new_items(db);
            transaction.commit();
        }
        if (access == Access::record) {
            db.exec("BEGIN EXCLUSIVE");
            db.exec("COMMIT");
        }
        return archive;
    } catch (...) {
        throw_archive_error(path);
    }
}

ArchiveAccount Archive::account() {
    try {
        SQLite::Statement query(db_, "SELECT uin, nickname FROM account WHERE id = 1");
        if (!query.executeStep()) {
            throw ArchiveError(ArchiveError::Kind::damaged,
                               archive_error_text(ArchiveError::Kind::damaged, path_, "没有账号"));
        }
        ArchiveAccount owner{query.getColumn(0).getString(), std::nullopt};
        if (!query.isColumnNull(1)) owner.nickname = query.getColumn(1).getString();
        return owner;
    } catch (...) {
        throw_archive_error(path_);
    }
}

void Archive::set_nickname(const std::string& nickname) {
    try {
        SQLite::Statement update(db_, "UPDATE account SET nickname = ? WHERE id = 1");
        update.bind(1, nickname);
        update.exec();
    } catch (...) {
        throw_archive_error(path_);
    }
}

}  // namespace kelpmoor
