// Which picture addresses have a local copy, and the file that holds it inside the pictures
// folder: the record that lets a picture download resume where the last one ended.
#pragma once

#include <optional>
#include <string>

namespace kelpmoor {

class PictureIndex {
  public:
    virtual ~PictureIndex() = default;

    // The file name (no folder) of the local copy of `address`; nothing when it has none.
    virtual std::optional<std::string> kept_file(const std::string& address) = 0;
    // Records that `file_name` in the pictures folder holds the picture of `address`.
    virtual void keep(const std::string& address, const std::string& file_name) = 0;
};

// The folder beside the archive and the exports that holds the kept pictures.
inline constexpr const char* kPicturesFolderName = "pictures";
std::string pictures_dir(const std::string& save_path);

// The full path of the local copy of `address` when the index names one and the file is there.
std::optional<std::string> local_picture(PictureIndex& index, const std::string& pictures_folder,
                                         const std::string& address);

}  // namespace kelpmoor
