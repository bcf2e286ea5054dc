// Keeping the account's pictures from the command line: the download with its progress bar, then
// the failures and the files of no known picture kind listed, and the offline pages.
#pragma once

#include <cstdint>
#include <string>

#include "archive/picture_index.h"
#include "archive/picture_job.h"
#include "cli/console.h"
#include "model/cancel_token.h"
#include "model/content_store.h"

namespace kelpmoor::cli {

// "{bar} {percent}%  {done}/{total} 张  已下载 {bytes}".
std::string picture_progress_line(const PictureProgress& progress);

// "0 B", "512 B", "1.5 KB", "12.0 MB", "1.2 GB".
std::string byte_text(std::uint64_t bytes);

// Downloads the pictures of `data` into the pictures folder of its result directory, shows the
// progress and the outcome, and writes the offline pages unless cancelled. False when a picture or
// a page failed or the folder could not be made; the failures are on the console.
bool keep_account_pictures(const ContentData& data, PictureIndex& index, Console& console,
                           const CancelToken& cancel);

}  // namespace kelpmoor::cli
