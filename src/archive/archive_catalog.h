// What the archives in a result directory hold, for choosing one without logging in: the
// account, the item count and the harvests with their outcomes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "model/date_time.h"

namespace kelpmoor {

struct HarvestRun {
    std::int64_t id = 0;
    bool new_only = false;
    std::optional<DateTime> started;
    std::optional<DateTime> ended;  // none while it runs, or when it was cut off
    // "complete", "incomplete", "login_expired", "stopped", "failed", or "running" (also for a
    // run that was cut off before it could say how it ended).
    std::string outcome;
    std::int64_t failed_pages = 0;
    std::int64_t pages = 0;
    std::int64_t items = 0;
    std::int64_t new_items = 0;
    std::string program_version;
};

// "完整", "不完整（2 页获取失败）", "登录已失效", "已停止", "失败", "中断"
std::string outcome_text(const HarvestRun& run);

struct ArchiveOverview {
    std::filesystem::path path;
    ArchiveAccount account;
    std::int64_t item_count = 0;
    std::optional<HarvestRun> last_harvest;
};

// The overview of an open archive. Throws ArchiveError.
ArchiveOverview archive_overview(Archive& archive);

// Every harvest of the archive, the first first. Throws ArchiveError.
std::vector<HarvestRun> archive_harvests(Archive& archive);

struct FoundArchive {
    std::filesystem::path path;
    std::optional<ArchiveOverview> overview;  // none when it could not be read
    std::string error;                        // why not
};

// The archives in `dir` and in its folders one level down (each account's result directory),
// by path. One that cannot be read is listed with its error; the others are read as usual.
std::vector<FoundArchive> find_archives(const std::filesystem::path& dir);

}  // namespace kelpmoor
