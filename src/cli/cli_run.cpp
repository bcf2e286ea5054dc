/*
 * Takes one harvest from start to exit status. run_cli sets up the console, the interrupt handling
 * and, where asked for, the demo services and the result folder. log_in_by_qr then logs in and
 * harvests, and a snapshot of the login's content store feeds the result files, the pictures and
 * the summary. Cancellation runs through it all: later steps are given the token, and
 * interrupts.requested() is asked again between them. Early returns leave the tidying to
 * destructors.
 */
#include "cli/cli_run.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>
#include <vector>

#include "archive/archive.h"
#include "archive/archiving_observer.h"
#include "archive/picture_table.h"
#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/harvest_view.h"
#include "cli/interrupts.h"
#include "cli/login_flow.h"
#include "cli/picture_view.h"
#include "cli/summary_text.h"
#include "model/harvest_end.h"
#include "model/log.h"
#include "model/log_sink_scope.h"
#include "model/summary.h"
#include "output/result_dir.h"
#include "output/result_lists.h"
#include "output/utf8_path.h"
#include "service/feed_pacing.h"
#include "service/side_services.h"
#include "session/demo_process.h"
#include "session/login_session.h"

namespace kelpmoor::cli {
namespace {

namespace fs = std::filesystem;

// The result folder named by --out, with the folders this run made for it: a run that ends
// without writing into it takes them away again, so a failed login leaves no empty folder.
class OutDir {
  public:
    OutDir() = default;
    OutDir(const OutDir&) = delete;
    OutDir& operator=(const OutDir&) = delete;
    ~OutDir() {
        // Goes from the innermost folder outwards, because a parent is empty only once its child
        // is gone. A folder with something in it stays, and so do its parents. One that was never
        // created only sets the ignored error code.
        for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
            std::error_code ignored;
            if (fs::is_empty(*made, ignored)) fs::remove(*made, ignored);
        }
    }

    // Creates `dir` with its parents; its absolute path, or nothing after reporting why not.
    std::optional<std::string> prepare(const std::string& dir, Console& console) {
        std::error_code error;
        fs::path path = fs::absolute(native_path(dir), error).lexically_normal();
        // "out/" normalises to a path without a file name, whose parent is the same folder without
        // the slash. Left as it was, parent_path further down would name the result folder itself.
        if (!error && !path.has_filename()) path = path.parent_path();
        // Notes what is missing before anything is created. If only /tmp exists, /tmp/a/b is added
        // first and /tmp/a is then put in front of it, which gives the order that the destructor
        // reverses.
        for (fs::path missing = path; !error && !missing.empty() && !fs::exists(missing, error);
             missing = missing.parent_path()) {
            made_.insert(made_.begin(), missing);
        }
        // The parents are made as ordinary folders, and only the result folder goes through
        // create_private_directory. Its exception is turned into the same error code, so one
        // message covers both.
        if (!error) fs::create_directories(path.parent_path(), error);
        if (!error) {
            try {
                create_private_directory(path);
            } catch (const std::system_error& failure) {
                error = failure.code();
            }
        }
        if (error || !fs::is_directory(path)) {
            console.error("无法创建结果目录 " + dir + (error ? "：" + error.message() : ""));
            return std::nullopt;
        }
        // A folder that was already there may be closed to this user. Finding that out now spares
        // a login and a harvest whose files could not be written.
        if (!may_write_in(path)) {
            console.error("无法写入结果目录 " + path_text(path) + "，请检查权限");
            return std::nullopt;
        }
        return path_text(path);
    }

  private:
    std::vector<fs::path> made_;  // outermost first
};

// Starts the simulator program for the offline demo; false after reporting why it cannot.
bool start_demo(std::optional<DemoServices>& demo, std::size_t items, Console& console) {
    const auto program = find_simulator_program();
    if (!program) {
        console.error("无法启动演示服务：找不到模拟服务程序 qzone-sim（应与本程序放在同一目录）");
        return false;
    }
    try {
        // Built inside the caller's optional, so the services last beyond this function, until
        // run_cli ends.
        demo.emplace(*program, items);
    } catch (const std::exception& error) {
        console.error(std::string("无法启动演示服务：") + error.what());
        return false;
    }
    return true;
}

// Keeps the pictures with the account's archive as the record of what is kept.
bool keep_pictures_in_archive(const ContentData& data, Console& console,
                              const CancelToken& cancel) {
    const UserPtr& user = data.now_login_user;
    // An exception here ends as false, which affects only the exit status, as the result files
    // have been dealt with by then.
    try {
        const auto archive =
            Archive::open(archive_path(native_path(data.save_path), user->uin),
                          Archive::Access::record, ArchiveAccount{user->uin, user->username});
        // The index works on the archive's database, so archive has to outlive it; declared in
        // this order, index is destroyed first.
        ArchivePictureIndex index(archive->db());
        return keep_account_pictures(data, index, console, cancel);
    } catch (const std::exception& error) {
        console.error(std::string("保存图片失败：") + error.what());
        return false;
    }
}

}  // namespace

int run_cli(const CliOptions& options) {
    // console and login are declared ahead of interrupts and the log sink, whose callbacks refer
    // to them, so they outlive both.
    Console console(console_style_for(stderr, options.quiet));
    LoginSession login;
    CancelToken cancel;
    // An interrupt logs out: the login's polls, requests and harvest end at once.
    Interrupts interrupts(cancel, [&] {
        console.error("正在取消…… 再按一次 Ctrl-C 立即退出");
        login.logout();
    });
    const LogSinkScope sink([&](const LogRecord& record) { console.log_record(record); });

    std::optional<DemoServices> demo;
    if (options.demo) {
        if (!start_demo(demo, options.demo_items, console)) return kExitLoginFailed;
        console.info("演示模式：使用本机模拟的 QQ 空间服务（" + std::to_string(options.demo_items) +
                     " 条消息），二维码会在几次查询后自动确认，无需扫码。");
    }

    // Declared at function level so that its clean-up waits for whichever return below ends the
    // run.
    OutDir out_dir;
    if (options.out_dir) {
        const auto dir = out_dir.prepare(*options.out_dir, console);
        if (!dir) return kExitOutputFailed;
        login.use_result_dir(*dir);
    }

    // Every harvest is kept in the account's archive in the result directory.
    HarvestView view(console, login.content_store());
    // Built around view, and it is this observer that the login gets; it is asked at the end
    // whether archiving failed.
    ArchivingObserver archiving(view, login.content_store());
    if (options.new_only) login.use_harvest_mode(HarvestMode::new_only);
    const LoginSettings settings{options.poll_interval, options.login_timeout};
    const LoginResult result = log_in_by_qr(login, settings, console, archiving);
    console.end_progress();  // a harvest that did not finish leaves its progress line open
    // Asked before the other outcomes, because a cancelled login could otherwise be reported as a
    // failed one.
    if (interrupts.requested() || result.outcome == LoginOutcome::interrupted) {
        console.error("已取消，没有写入结果文件。");
        return kExitInterrupted;
    }
    if (result.outcome != LoginOutcome::logged_in) return kExitLoginFailed;
    if (!view.dir_ready()) {
        console.error("没有可用的结果目录，未获取内容。");
        return kExitOutputFailed;
    }
    if (!result.harvest || *result.harvest != HarvestOutcome::completed) {
        console.error("获取空间消息失败。");
        return kExitHarvestFailed;
    }

    const ContentData data = login.content_store().snapshot();
    SummaryContext context;
    context.exports = write_result_lists(data, options.formats, cancel);
    // Comes out true without any work when pictures were not asked for or the run was interrupted,
    // so leaving them out does not count as a failure.
    const bool pictures_kept = !options.pictures || interrupts.requested() ||
                               keep_pictures_in_archive(data, console, cancel);
    context.login_user = data.now_login_user;
    context.save_path = data.save_path;
    context.unreadable_times = data.unreadable_times;
    context.harvest_warning = harvest_warning(*result.harvest);
    if (result.harvest->throttled_answers > 0) {
        context.throttling =
            throttling_text(result.harvest->throttled_answers, result.harvest->throttle_wait);
    }
    if (!interrupts.requested()) context.quote = get_hitokoto(cancel);
    // Catches an interrupt during the writing, the pictures or the quote. Files already written
    // stay in place, which is why their number is reported.
    if (interrupts.requested()) {
        console.error("已取消，已写入 " + std::to_string(context.exports.written.size()) +
                      " 个结果文件（" + data.save_path + "），没有显示汇总。");
        return kExitInterrupted;
    }
    std::cout << summary_text(summarize(data), context) << std::flush;
    // The flush above is what brings a write error to light here, for example on a full disk.
    if (!std::cout) {
        console.error("无法写出汇总：标准输出不可写");
        return interrupts.requested() ? kExitInterrupted : kExitOutputFailed;
    }
    // The order decides which status wins when several things went wrong: a result file that
    // failed, then an archive that failed, then content or pictures that are incomplete.
    if (!context.exports.failed.empty()) return kExitOutputFailed;
    if (!archiving.last_archive().failure.empty()) return kExitArchiveFailed;
    return !result.harvest->incomplete() && pictures_kept ? kExitDone : kExitIncomplete;
}

}  // namespace kelpmoor::cli
