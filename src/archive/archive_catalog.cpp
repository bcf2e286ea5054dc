/*
 * Reads harvest records and the item count from an open archive, and scans a result directory for
 * archives to list. One column list and one row reader serve both the latest harvest and the whole
 * history, so the reader's indexes must follow the order of that list. The scan gathers the paths
 * first, then opens each archive in turn and takes its overview. A file that fails there keeps its
 * error text and the scan goes on.
 */
#include "archive/archive_catalog.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>

#include "archive/stored_time.h"

namespace kelpmoor {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHarvestColumns =
    "SELECT id, mode, started, ended, outcome, failed_pages, pages, items, new_items, "
    "program_version FROM harvests";

HarvestRun harvest_run(SQLite::Statement& row) {
    HarvestRun run;
    run.id = row.getColumn(0).getInt64();
    run.new_only = row.getColumn(1).getString() == "new_only";
    run.started = read_stored_time(row.getColumn(2).getText());
    if (!row.isColumnNull(3)) run.ended = read_stored_time(row.getColumn(3).getText());
    run.outcome = row.getColumn(4).getString();
    run.failed_pages = row.getColumn(5).getInt64();
    run.pages = row.getColumn(6).getInt64();
    run.items = row.getColumn(7).getInt64();
    run.new_items = row.getColumn(8).getInt64();
    run.program_version = row.getColumn(9).getString();
    return run;
}

}  // namespace

std::string outcome_text(const HarvestRun& run) {
    if (run.outcome == "complete") return "完整";
    if (run.outcome == "incomplete") {
        return "不完整（" + std::to_string(run.failed_pages) + " 页获取失败）";
    }
    if (run.outcome == "login_expired") return "登录已失效";
    if (run.outcome == "stopped") return "已停止";
    if (run.outcome == "failed") return "失败";
    // Reached by "running", which a harvest that was cut off leaves behind, and by any outcome not
    // named above.
    return "中断";
}

ArchiveOverview archive_overview(Archive& archive) {
    try {
        ArchiveOverview overview;
        overview.path = archive.path();
        overview.account = archive.account();
        overview.item_count = archive.db().execAndGet("SELECT count(*) FROM items").getInt64();
        SQLite::Statement last(archive.db(),
                               std::string(kHarvestColumns) + " ORDER BY id DESC LIMIT 1");
        // An archive with no harvest yet gives no row, and last_harvest stays empty.
        if (last.executeStep()) overview.last_harvest = harvest_run(last);
        return overview;
    } catch (...) {
        throw_archive_error(archive.path());
    }
}

std::vector<HarvestRun> archive_harvests(Archive& archive) {
    try {
        std::vector<HarvestRun> runs;
        SQLite::Statement rows(archive.db(), std::string(kHarvestColumns) + " ORDER BY id");
        while (rows.executeStep()) runs.push_back(harvest_run(rows));
        return runs;
    } catch (...) {
        throw_archive_error(archive.path());
    }
}

std::vector<FoundArchive> find_archives(const fs::path& dir) {
    std::vector<fs::path> paths;
    // A folder that cannot be listed adds nothing, and no exception leaves the walk. A failed type
    // check skips just that entry, because increment sets the error anew before the loop tests it
    // again.
    const auto look_in = [&](const fs::path& folder) {
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            if (is_archive_name(it->path().filename().string()) && it->is_regular_file(error)) {
                paths.push_back(it->path());
            }
        }
    };
    look_in(dir);
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        if (it->is_directory(error)) look_in(it->path());
    }
    // Directory iteration has no promised order; sorting makes the list the same on each scan.
    std::sort(paths.begin(), paths.end());
    std::vector<FoundArchive> found;
    for (const fs::path& path : paths) {
        FoundArchive entry{path, std::nullopt, {}};
        try {
            // Opening for reading can still write: an older file is migrated and a lagging search
            // index is brought up to date. An archive in use can hold the scan up for the busy
            // wait, 2000 ms by default.
            const auto archive = Archive::open(path, Archive::Access::read);
            entry.overview = archive_overview(*archive);
        } catch (const ArchiveError& failure) {
            entry.error = failure.what();
        }
        found.push_back(std::move(entry));
    }
    return found;
}

}  // namespace kelpmoor
