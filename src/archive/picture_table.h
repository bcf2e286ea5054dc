// The archive's record of kept pictures: for each picture address, the file in the pictures
// folder that holds its copy. Several addresses may share one file.
#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <optional>
#include <string>
#include <unordered_map>

#include "archive/picture_index.h"

namespace kelpmoor {

class ArchivePictureIndex : public PictureIndex {
  public:
    // Uses the pictures table of an open archive, which must outlive this object.
    explicit ArchivePictureIndex(SQLite::Database& db);

    std::optional<std::string> kept_file(const std::string& address) override;
    // Each record is its own transaction, so an end at any moment keeps those before it.
    void keep(const std::string& address, const std::string& file_name) override;

    // Every address with its file name, to look many up at once (a window showing a list).
    std::unordered_map<std::string, std::string> all_kept();

  private:
    SQLite::Database& db_;
    SQLite::Statement find_;
    SQLite::Statement insert_;
};

}  // namespace kelpmoor
