/*
 * Runs the picture download with its progress on the console, reports the counts and each failure,
 * then has the offline pages written. The same PictureIndex goes to the download and afterwards to
 * the pages, so the order matters. The two text helpers format the progress line and the byte
 * counts.
 */
#include "cli/picture_view.h"

#include <cstdio>
#include <exception>

#include "archive/picture_addresses.h"
#include "archive/picture_offline_page.h"

namespace kelpmoor::cli {
namespace {

// The progress as the console shows it: redrawn in place on a terminal, a line at each tenth
// otherwise.
class ProgressShown {
  public:
    explicit ProgressShown(Console& console) : console_(console) {}

    void operator()(const PictureProgress& progress) {
        // Integer division: 7 of 25 gives 70 / 25 = 2. An empty job counts as 10, which also
        // avoids dividing by zero.
        const std::size_t tenth = progress.total ? progress.done() * 10 / progress.total : 10;
        if (!console_.style().tty && tenth == shown_tenth_) return;
        shown_tenth_ = tenth;
        console_.progress_text(picture_progress_line(progress));
    }

  private:
    Console& console_;
    // The largest value equals no real tenth, so the first call always prints.
    std::size_t shown_tenth_ = static_cast<std::size_t>(-1);
};

}  // namespace

// Divides by 1024 until the value is below it or the units run out: 1536 gives "1.5 KB", 12582912
// goes through 12288 KB to "12.0 MB". Sizes past the last unit stay in GB.
std::string byte_text(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static constexpr const char* kUnits[] = {"KB", "MB", "GB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

std::string picture_progress_line(const PictureProgress& progress) {
    const double fraction =
        progress.total ? static_cast<double>(progress.done()) / progress.total : 1.0;
    return progress_bar(fraction) + "  " + std::to_string(progress.done()) + "/" +
           std::to_string(progress.total) + " 张  已下载 " + byte_text(progress.bytes);
}

bool keep_account_pictures(const ContentData& data, PictureIndex& index, Console& console,
                           const CancelToken& cancel) {
    const std::string folder = pictures_dir(data.save_path);
    console.info("保存全部图片到 " + folder);
    PictureJobEvents events;
    events.progress = ProgressShown(console);
    PictureJobReport report;
    try {
        report = keep_pictures(pictures_to_keep(data), folder, index, events, cancel);
    } catch (const std::exception& error) {
        // The progress line is closed first, so the error stands below it.
        console.end_progress();
        console.error(std::string("保存图片失败：") + error.what());
        return false;
    }
    console.end_progress();
    const PictureProgress& counts = report.counts;
    console.info("图片：共 " + std::to_string(counts.total) + " 张，新下载 " +
                 std::to_string(counts.saved) + " 张（" + byte_text(counts.bytes) + "），已有 " +
                 std::to_string(counts.kept) + " 张，失败 " + std::to_string(counts.failed) +
                 " 张" + (report.cancelled ? "，其余已取消" : ""));
    // Files of unknown format are reported as information and do not affect the result.
    for (const std::string& address : report.unknown_format) {
        console.info("不是可识别的图片，已保存为 .bin：" + address);
    }
    for (const PictureFailure& failure : report.failures) {
        console.error("图片下载失败：" + failure.address + "（" + failure.reason + "）");
    }
    if (!report.failures.empty()) console.error("下次使用 --pictures 时会重新下载失败的图片。");
    // A cancelled job ends here, after its counts and failures were listed, and no pages are
    // written.
    if (report.cancelled) return true;
    // Failed pictures do not stop the pages; they only make the result false.
    const ExportReport pages = write_offline_pages(data, index, cancel);
    return report.failures.empty() && pages.failed.empty();
}

}  // namespace kelpmoor::cli
