/*
 * Builds the path of the pictures folder and resolves an address to a file in it. The index alone
 * is not believed: the file must also exist on disk.
 */
#include "archive/picture_index.h"

#include <filesystem>
#include <system_error>

#include "output/utf8_path.h"

namespace kelpmoor {

std::string pictures_dir(const std::string& save_path) {
    return save_path + "/" + kPicturesFolderName;
}

std::optional<std::string> local_picture(PictureIndex& index, const std::string& pictures_folder,
                                         const std::string& address) {
    const auto file = index.kept_file(address);
    if (!file) return std::nullopt;
    std::string path = pictures_folder + "/" + *file;
    std::error_code error;
    // With the error code form, a path that cannot be examined counts as having no copy instead of
    // throwing.
    if (!std::filesystem::is_regular_file(native_path(path), error)) return std::nullopt;
    return path;
}

}  // namespace kelpmoor
