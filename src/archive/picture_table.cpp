/*
 * Stores and reads the address-to-file records through SQLite. The two statements are prepared
 * once and reused for single lookups and inserts, so calls on one object must not overlap; the
 * picture job makes its keep calls under its mutex.
 */
#include "archive/picture_table.h"

namespace kelpmoor {

ArchivePictureIndex::ArchivePictureIndex(SQLite::Database& db)
    : db_(db),
      find_(db, "SELECT file FROM pictures WHERE address = ?"),
      insert_(db,
              "INSERT OR REPLACE INTO pictures (address, file, kept_at) "
              "VALUES (?, ?, strftime('%s', 'now'))") {}

std::optional<std::string> ArchivePictureIndex::kept_file(const std::string& address) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, and the
    // previous lookup leaves it in that state.
    find_.reset();
    find_.bind(1, address);
    if (!find_.executeStep()) return std::nullopt;
    return find_.getColumn(0).getString();
}

void ArchivePictureIndex::keep(const std::string& address, const std::string& file_name) {
    insert_.reset();
    insert_.bind(1, address);
    insert_.bind(2, file_name);
    insert_.exec();
}

std::unordered_map<std::string, std::string> ArchivePictureIndex::all_kept() {
    std::unordered_map<std::string, std::string> kept;
    // A statement of its own, so the listing does not disturb find_.
    SQLite::Statement all(db_, "SELECT address, file FROM pictures");
    while (all.executeStep())
        kept.emplace(all.getColumn(0).getString(), all.getColumn(1).getString());
    return kept;
}

}  // namespace kelpmoor
