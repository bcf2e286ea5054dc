#include "archive/picture_offline_page.h"

namespace kelpmoor {

PictureAddressMap offline_picture_addresses(PictureIndex& index, const std::string& save_path) {
    return [&index, folder = pictures_dir(save_path)](std::string address) {
        const auto file = local_picture(index, folder, address);
        if (!file) return address;
        return std::string(kPicturesFolderName) + "/" + file->substr(folder.size() + 1);
    };
}

std::optional<std::string> export_offline_page(const ExportList& data, std::string_view title,
                                               std::string_view uin, const std::string& save_path,
                                               PictureIndex& index) {
    return export_html_mapped(data, title, uin, save_path,
                              offline_picture_addresses(index, save_path), kOfflinePageExtension);
}

}  // namespace kelpmoor
