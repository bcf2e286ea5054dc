/*
 * Builds the dashboard in one pass over a string stream and returns it as a single string, so
 * printing is left to the caller. Optional blocks such as the greeting, the harvest warning and
 * the throttling note bring their own blank lines, so they leave no gap when their data is absent.
 * User names go through terminal_name, and post texts, times, quotes and paths through
 * terminal_safe, before they join the output.
 */
#include "cli/summary_text.h"

#include <sstream>

#include "cli/console.h"

namespace kelpmoor::cli {

std::string summary_text(const Summary& summary, const SummaryContext& context) {
    std::ostringstream out;
    if (context.login_user) {
        out << "你好！" << terminal_name(context.login_user->username.value_or("无")) << "（"
            << context.login_user->uin << "）\n\n";
    }
    if (!context.harvest_warning.empty()) out << context.harvest_warning << "\n\n";
    out << "自空间交互以来：\n"
        << "你发布了 " << summary.own_posts << " 条说说\n"
        << "有 " << summary.guestbook << " 条留言\n"
        << "有 " << summary.friends << " 个人与你空间有过交互\n"
        << "有 " << summary.forwards << " 条转发，" << summary.others << " 条其他消息\n"
        << "最早的说说发布在 " << terminal_safe(summary.earliest_post_time)
        << " ，那个时候的你有这么多烦恼嘛\n"
        << "和你交互最多的人是 @" << terminal_name(summary.top_name) << " 现在的她/他怎么样了呢\n"
        << "\n你发布的第一条说说是：\n"
        << terminal_safe(summary.earliest_post_time) << "\n"
        << terminal_safe(summary.earliest_post_text) << "\n"
        << "\n好友交互排行榜\n";
    if (summary.ranking.empty()) out << "（暂无）\n";
    // At most ten places are printed, in the order the ranking already has; index 0 shows as place
    // 1.
    for (std::size_t i = 0; i < summary.ranking.size() && i < 10; ++i) {
        const RankingEntry& entry = summary.ranking[i];
        out << i + 1 << ". @" << terminal_name(entry.username.value_or("无")) << " 交互"
            << entry.count << "次\n";
    }
    // An empty archive says so plainly rather than leaving a row of zeros to be read.
    if (summary.own_posts + summary.guestbook + summary.forwards + summary.others +
            summary.friends ==
        0) {
        // Zero counts alone cannot tell an empty space from an expired login, so the line names
        // both causes.
        out << "\n没有获取到任何消息：空间里可能没有内容，也可能是 QQ 空间没有返回内容"
               "（登录已失效或服务暂时不可用）。\n";
    }
    if (context.unreadable_times > 0) {
        out << "\n" << context.unreadable_times << " 条内容的时间无法识别，已按获取时间排序\n";
    }
    if (!context.throttling.empty()) out << "\n" << context.throttling << "\n";
    out << "\n一言: " << terminal_safe(context.quote.hitokoto) << "\n"
        << "出自: " << terminal_safe(context.quote.from) << "\n\n";
    // The second line stays open here: with 5 files written and 1 failed, the branch below
    // continues it with the failure count and the paths; with no failure it just ends it.
    out << "结果目录：" << terminal_safe(context.save_path) << "\n"
        << "已写入 " << context.exports.written.size() << " 个文件";
    if (!context.exports.failed.empty()) {
        out << "，" << context.exports.failed.size() << " 个文件写入失败：\n";
        for (const std::string& path : context.exports.failed)
            out << "  " << terminal_safe(path) << "\n";
    } else {
        out << "\n";
    }
    return out.str();
}

}  // namespace kelpmoor::cli
