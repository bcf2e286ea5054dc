/*
 * Finds the archives in a folder and lists them, or opens one for reading to search it, show its
 * figures or write its lists. run_archive_command settles the folder, gathers what is there and,
 * for all but the list command, narrows it to one path with choose_archive before handing the
 * opened archive to the command's own function. Export and stats both go through cleaned_content
 * and offline_context, so their summaries are built alike. Results go to standard output, while
 * messages and errors go through the Console.
 */
#include "cli/archive_commands.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>

#include "archive/archive.h"
#include "archive/archive_catalog.h"
#include "archive/archive_content.h"
#include "archive/archive_search.h"
#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/summary_text.h"
#include "model/cleaning.h"
#include "model/harvest_end.h"
#include "model/log.h"
#include "model/log_sink_scope.h"
#include "model/summary.h"
#include "output/result_dir.h"
#include "output/utf8_path.h"
#include "service/side_services.h"

namespace kelpmoor::cli {
namespace {

namespace fs = std::filesystem;

std::string date_text(const std::optional<DateTime>& time) {
    return time ? time_text_seconds(*time) : std::string("未知");
}

std::string harvest_line(const HarvestRun& run) {
    std::string line = date_text(run.started) + "  " +
                       (run.new_only ? "只获取新内容" : "全部获取") + "  " + outcome_text(run) +
                       "  " + std::to_string(run.items) + " 条，新增 " +
                       std::to_string(run.new_items) + " 条";
    if (!run.program_version.empty()) line += "  (v" + run.program_version + ")";
    return line;
}

std::string overview_line(const ArchiveOverview& overview) {
    std::string line = overview.account.uin + "  " +
                       terminal_name(overview.account.nickname.value_or("无")) + "  " +
                       std::to_string(overview.item_count) + " 条";
    if (overview.last_harvest) {
        line += "  最后获取 " + date_text(overview.last_harvest->started) + " " +
                outcome_text(*overview.last_harvest);
    }
    return line;
}

// The folder the archives are looked for in: --out, or where a harvest would put them.
std::optional<fs::path> archive_folder(const CliOptions& options, Console& console) {
    if (options.out_dir) return native_path(*options.out_dir);
    try {
        // A failure to settle the default folder is reported here; the caller turns the empty
        // result into kExitOutputFailed.
        return result_base_dir(current_dir_environment());
    } catch (const std::exception& error) {
        console.error(std::string("无法确定结果目录：") + error.what());
        return std::nullopt;
    }
}

// An archive that cannot be read is reported and passed over, so the others are still listed, but
// one such archive is enough to make the exit status kExitArchiveFailed. Finding none at all
// counts as an answer, not as a failure.
int list_archives(const std::vector<FoundArchive>& found, const fs::path& folder,
                  Console& console) {
    if (found.empty()) {
        console.info("在 " + path_text(folder) + " 中没有找到本地备份。");
        return kExitDone;
    }
    bool all_read = true;
    for (const FoundArchive& archive : found) {
        if (!archive.overview) {
            console.error(archive.error);
            all_read = false;
            continue;
        }
        std::cout << overview_line(*archive.overview) << "\n    "
                  << terminal_safe(path_text(archive.path)) << "\n";
    }
    std::cout << std::flush;
    return all_read ? kExitDone : kExitArchiveFailed;
}

// The one archive the command is about; nothing after saying why there is none.
std::optional<fs::path> choose_archive(const std::vector<FoundArchive>& found,
                                       const CliOptions& options, const fs::path& folder,
                                       Console& console, int& exit_code) {
    // These point into `found`, which has to outlive them.
    std::vector<const FoundArchive*> matching;
    for (const FoundArchive& archive : found) {
        const bool readable = archive.overview.has_value();
        // An archive that could not be read has no account to compare, so its file name stands in.
        // The underscore is part of the test: for account 123 it accepts 123_archive.sqlite and
        // turns down 1234_archive.sqlite. Without --account everything matches.
        if (!options.account || (readable && archive.overview->account.uin == *options.account) ||
            (!readable && archive.path.filename().string().starts_with(*options.account + "_"))) {
            matching.push_back(&archive);
        }
    }
    if (matching.empty()) {
        console.error("在 " + path_text(folder) + " 中没有找到" +
                      (options.account ? "QQ " + *options.account + " 的" : std::string()) +
                      "本地备份。");
        exit_code = kExitArchiveFailed;
        return std::nullopt;
    }
    // Unreadable archives count here as well, so one readable and one unreadable archive without
    // --account still leave the choice to the user.
    if (matching.size() > 1) {
        std::string accounts;
        for (const FoundArchive* archive : matching) {
            accounts += "\n  " + (archive->overview ? overview_line(*archive->overview)
                                                    : path_text(archive->path));
        }
        console.error("找到多个本地备份，请用 --account QQ号 选择一个：" + accounts);
        exit_code = kExitUsage;
        return std::nullopt;
    }
    // Looked at only once a single archive is left, so the user hears why the chosen one cannot be
    // read.
    if (!matching.front()->overview) {
        console.error(matching.front()->error);
        exit_code = kExitArchiveFailed;
        return std::nullopt;
    }
    return matching.front()->path;
}

// The archive's lists as a harvest leaves them: its records cleaned the same way.
ContentData cleaned_content(Archive& archive) {
    ContentStore store;
    ContentData raw = load_archive_content(archive);
    // The user and the path have to be taken from raw before the callback below moves it into the
    // store, since raw can't be relied on to hold them afterwards.
    store.set_now_login_user(raw.now_login_user);
    store.set_save_path(raw.save_path);
    store.update_for(store.generation(), [&](ContentData& data) { data = std::move(raw); });
    clean_content(store);
    return store.snapshot();
}

SummaryContext offline_context(const ContentData& data) {
    SummaryContext context;
    context.login_user = data.now_login_user;
    // The quote is a constant here, so no request is made for it, unlike in a harvest run.
    context.quote = Quote{kFixedQuote, kFixedQuoteSource};
    context.save_path = data.save_path;
    context.unreadable_times = data.unreadable_times;
    context.harvest_warning = harvest_warning(data.loss);
    return context;
}

// Writes and summarises the same cleaned data. The outcome of the writing must be in the context
// before summary_text runs. A file that fails does not hold back the summary; it only changes the
// exit status.
int export_archive(Archive& archive, const CliOptions& options) {
    const ContentData data = cleaned_content(archive);
    SummaryContext context = offline_context(data);
    context.exports = write_result_lists(data, options.formats);
    std::cout << summary_text(summarize(data), context) << std::flush;
    return context.exports.failed.empty() ? kExitDone : kExitOutputFailed;
}

// The overview and the harvest records come straight from the archive, while the summary is worked
// out anew from the cleaned content.
int show_stats(Archive& archive) {
    const ArchiveOverview overview = archive_overview(archive);
    std::cout << "本地备份：" << terminal_safe(path_text(overview.path)) << "\n"
              << overview_line(overview) << "\n\n获取记录：\n";
    for (const HarvestRun& run : archive_harvests(archive)) {
        std::cout << "  " << harvest_line(run) << "\n";
    }
    const ContentData data = cleaned_content(archive);
    std::string summary = summary_text(summarize(data), offline_context(data));
    // The lines about result files belong to an export; stats writes none.
    summary.resize(summary.rfind("结果目录："));
    std::cout << "\n" << summary << std::flush;
    return kExitDone;
}

int search(Archive& archive, const CliOptions& options, Console& console) {
    std::string query;
    // Each word is followed by a space, so the words a and b reach search_archive as "a b " and
    // stay apart.
    for (const std::string& word : options.search_words) query += word + " ";
    const SearchResults results = search_archive(archive, query);
    // Asks for the hits from 0 up to their full number, so the output is not paged.
    const std::vector<SearchHit> hits = read_hits(archive, results, 0, results.item_ids.size());
    // Colour is judged by stdout, where the hits go. The Console was styled for stderr, and either
    // stream may be redirected without the other.
    const bool colour = console_style_for(stdout, false).colour;
    for (const SearchHit& hit : hits) {
        const Message& message = *hit.message;
        std::cout << time_text(message.time) << "  "
                  << terminal_name(message.user ? message.user->username.value_or(message.user->uin)
                                                : std::string("QQ空间"));
        if (message.type) std::cout << " · " << terminal_name(*message.type);
        std::cout << "\n  " << marked_text(message.content.value_or(""), hit.content_marks, colour)
                  << "\n";
        // A comment is shown only when something in it matched; a hit in the content alone leaves
        // it out.
        if (message.comment && !hit.comment_marks.empty()) {
            std::cout << "  评论："
                      << marked_text(message.comment->content.value_or(""), hit.comment_marks,
                                     colour)
                      << "\n";
        }
    }
    std::cout << std::flush;
    console.info("找到 " + std::to_string(hits.size()) + " 条");
    return kExitDone;
}

}  // namespace

// Copies the text piece by piece, with `at` as the end of what is already written. For "abcdef"
// with the ranges 1-3, 2-4 and 4-5 and no colour the result is "a【bc】d【e】f": the second range
// begins before 3 and is skipped. Ranges therefore have to come in ascending order, or later ones
// lose their marks; the text itself is kept in full.
std::string marked_text(std::string_view text, const std::vector<TextRange>& marks, bool colour) {
    std::string out;
    std::size_t at = 0;
    for (const TextRange& mark : marks) {
        if (mark.begin < at || mark.end > text.size()) continue;
        out += terminal_safe(text.substr(at, mark.begin - at));
        // The escape codes are added outside terminal_safe, which would replace their ESC byte.
        out += colour ? "\x1b[1;33m" : "【";
        out += terminal_safe(text.substr(mark.begin, mark.end - mark.begin));
        out += colour ? "\x1b[0m" : "】";
        at = mark.end;
    }
    out += terminal_safe(text.substr(at));
    return out;
}

int run_archive_command(const CliOptions& options) {
    Console console(console_style_for(stderr, options.quiet));
    // In place before the archives are looked for, so that records logged during the search reach
    // the console too.
    const LogSinkScope sink([&](const LogRecord& record) { console.log_record(record); });
    const auto folder = archive_folder(options, console);
    if (!folder) return kExitOutputFailed;
    const std::vector<FoundArchive> found = find_archives(*folder);
    if (options.command == CliCommand::archive_list) return list_archives(found, *folder, console);

    // choose_archive sets this on each path that yields no archive, so the starting value is not
    // what a failed choice returns.
    int exit_code = kExitDone;
    const auto path = choose_archive(found, options, *folder, console, exit_code);
    if (!path) return exit_code;
    try {
        const auto archive = Archive::open(*path, Archive::Access::read);
        switch (options.command) {
            case CliCommand::archive_export:
                return export_archive(*archive, options);
            case CliCommand::archive_stats:
                return show_stats(*archive);
            case CliCommand::archive_search:
                return search(*archive, options, console);
            // Listing has already returned above, so a command that gets here is not an archive
            // command.
            default:
                return kExitUsage;
        }
    } catch (const ArchiveError& error) {
        console.error(error.what());
        return kExitArchiveFailed;
    }
}

}  // namespace kelpmoor::cli
