/*
 * Takes a snapshot of the archive's kept pictures and answers lookups from memory. The map is
 * filled once in the constructor, and the archive is not consulted afterwards, so pictures kept
 * later are not seen until a new object is built.
 */
#include "archive/picture_lookup.h"

#include <filesystem>
#include <system_error>

#include "archive/picture_index.h"
#include "archive/picture_table.h"
#include "output/utf8_path.h"

namespace kelpmoor {

KeptPictures::KeptPictures(Archive& archive, const std::string& save_path)
    : folder_(pictures_dir(save_path)), files_(ArchivePictureIndex(archive.db()).all_kept()) {}

std::optional<std::string> KeptPictures::path_of(const std::string& address) const {
    const auto found = files_.find(address);
    if (found == files_.end()) return std::nullopt;
    std::string path = folder_ + "/" + found->second;
    std::error_code error;
    // The disk is checked on each call, because a file may have been removed since the snapshot.
    if (!std::filesystem::is_regular_file(native_path(path), error)) return std::nullopt;
    return path;
}

}  // namespace kelpmoor
