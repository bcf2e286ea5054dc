// The offline page of a list: the HTML cards with every kept picture shown from its local copy,
// so that the result folder opens anywhere without the network.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "archive/picture_index.h"
#include "model/cancel_token.h"
#include "model/content_store.h"
#include "output/exports.h"
#include "output/result_lists.h"

namespace kelpmoor {

inline constexpr const char* kOfflinePageMenuText = "导出为离线网页";
inline constexpr const char* kOfflinePageExtension = "offline.html";

// What a page in `save_path` links a picture by: "pictures/{file}" for a picture with a local
// copy, the address itself otherwise.
PictureAddressMap offline_picture_addresses(PictureIndex& index, const std::string& save_path);

// Writes "{save_path}/{uin}_{title}_data.offline.html" as the HTML export does, with the links
// above; reports on the status line and returns the path written, or nothing.
std::optional<std::string> export_offline_page(const ExportList& data, std::string_view title,
                                               std::string_view uin, const std::string& save_path,
                                               PictureIndex& index);

// The offline page of every list of messages of `data`, into its save_path; a failed page does
// not stop the others, a cancel stops before the next page.
ExportReport write_offline_pages(const ContentData& data, PictureIndex& index,
                                 const CancelToken& cancel = {});

}  // namespace kelpmoor
