/*
 * Connects the search and the offline export of an archive file to the paginated list. A search
 * runs in two steps: find_in_backup reads the matches into plain data, then make_search_page moves
 * that data into a new page. Both the search and the export open the archive for reading by its
 * path and let it go when they finish.
 */
#include "app/backup_search.h"

#include "archive/archive.h"
#include "archive/archive_search.h"
#include "archive/picture_offline_page.h"
#include "archive/picture_table.h"
#include "model/log.h"

namespace kelpmoor::ui {
namespace {

std::vector<TextMark> marks_of(const std::vector<TextRange>& ranges) {
    std::vector<TextMark> marks;
    marks.reserve(ranges.size());
    for (const TextRange& range : ranges) marks.push_back({range.begin, range.end});
    return marks;
}

}  // namespace

// A failure to open or search is not caught here, so it reaches the caller as an exception.
BackupMatches find_in_backup(const std::filesystem::path& file, const std::string& query) {
    const auto archive = Archive::open(file, Archive::Access::read);
    const SearchResults results = search_archive(*archive, query);
    BackupMatches matches;
    matches.messages.reserve(results.item_ids.size());
    matches.marks.reserve(results.item_ids.size());
    // Reads from the first hit to the last in one go. Messages and marks are appended together, so
    // the same index in both belongs to the same item.
    for (SearchHit& hit : read_hits(*archive, results, 0, results.item_ids.size())) {
        matches.messages.push_back(std::move(hit.message));
        matches.marks.push_back({marks_of(hit.content_marks), marks_of(hit.comment_marks)});
    }
    return matches;
}

// No parent is given to the page here, so the caller has to take charge of the returned pointer.
PaginatedContainer* make_search_page(BackupMatches matches, ViewEnvironment environment) {
    auto* page = new PaginatedContainer(std::move(matches.messages), 2, QStringLiteral("搜索结果"),
                                        std::move(environment));
    page->mark_matches(std::move(matches.marks));
    return page;
}

void offer_backup(PaginatedContainer& list, const std::filesystem::path& file,
                  std::function<void(const QString& query)> search) {
    list.offer_search(std::move(search));
    // The handler keeps a copy of the path, not an open archive, so each export reads the file
    // afresh.
    list.add_export(kOfflinePageMenuText,
                    [file](const ExportList& data, const std::string& title, const std::string& uin,
                           const std::string& save_path) -> std::optional<std::string> {
                        try {
                            const auto archive = Archive::open(file, Archive::Access::read);
                            // Built on the archive's database, so it is declared after the archive
                            // and destroyed before it.
                            ArchivePictureIndex index(archive->db());
                            return export_offline_page(data, title, uin, save_path, index);
                        } catch (const std::exception& error) {
                            log(std::string("导出失败：") + error.what(), "ERROR");
                            return std::nullopt;
                        }
                    });
}

}  // namespace kelpmoor::ui
