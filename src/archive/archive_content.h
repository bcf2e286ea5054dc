// An archive opened as content: the records a harvest would have put into the content store, so
// cleaning, the dashboard, the lists and the exports work on a backup as on a harvest.
#pragma once

#include "archive/archive.h"
#include "model/content_store.h"

namespace kelpmoor {

// The archive's items as a harvest appends them, each once, the newest harvest's feed order
// first: the items of each harvest in the order it met them (an item it met twice, twice), then
// those only older harvests met. The friends are the items' authors, the login user is the
// archive's account, save_path its folder, and the incomplete-harvest facts those of the last
// harvest. Nothing is cleaned yet: clean_content makes the lists. Throws ArchiveError.
ContentData load_archive_content(Archive& archive);

}  // namespace kelpmoor
