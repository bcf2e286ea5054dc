// What the account's local backup adds to the window's list pages: its search, read off the UI
// thread and shown as a list page with the matches marked, the search field on every list page
// and the offline page among the exports.
#pragma once

#include <QString>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "model/records.h"
#include "views/marked_text.h"
#include "views/paginated_container.h"

namespace kelpmoor::ui {

struct BackupMatches {
    std::vector<MessagePtr> messages;  // newest first
    std::vector<MessageMarks> marks;   // one for each message
};

// The items of the archive at `file` that match `query`. On a worker; throws ArchiveError.
BackupMatches find_in_backup(const std::filesystem::path& file, const std::string& query);

// The list page of the matches: the cards, the pager and the export menu of a list tab.
PaginatedContainer* make_search_page(BackupMatches matches, ViewEnvironment environment);

// Gives `list` the search field, handing its queries to `search`, and the export "离线网页"
// that shows the pictures kept beside the archive at `file` by their relative paths.
void offer_backup(PaginatedContainer& list, const std::filesystem::path& file,
                  std::function<void(const QString& query)> search);

}  // namespace kelpmoor::ui
