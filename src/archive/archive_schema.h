// The archive's tables and their versions: each step brings a file one version forward.
#pragma once

#include <SQLiteCpp/Database.h>

namespace kelpmoor {

// The version this program writes; a file of a higher version is refused unchanged.
int archive_schema_version();

// Brings the file from `from` to archive_schema_version(), each step in its own transaction
// with the version it reaches, so an interrupted upgrade leaves a file of some whole version.
void migrate_archive(SQLite::Database& db, int from);

}  // namespace kelpmoor
