/*
 * Runs a picture job in two stages. keep_pictures first sorts the addresses into those with a
 * local copy and those to fetch, on the caller's thread, then hands the second group to Downloads.
 * Its workers claim positions from an atomic counter, download and write files in parallel, and
 * take one mutex to record results and call the events. When all workers have joined, run puts the
 * failures and unknown formats back in address order.
 */
#include "archive/picture_job.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "archive/picture_hash.h"
#include "output/export_file.h"
#include "output/result_dir.h"
#include "output/save_image.h"
#include "output/utf8_path.h"
#include "service/http_client.h"

namespace kelpmoor {
namespace {

namespace fs = std::filesystem;

// An existing folder is accepted as it is. A failed creation is rethrown with the folder's name in
// the message, since the system error alone would not tell the user which folder was meant.
void make_folder(const std::string& folder) {
    std::error_code error;
    if (fs::is_directory(native_path(folder), error)) return;
    try {
        create_private_directory(native_path(folder));
    } catch (const std::system_error& failure) {
        throw std::runtime_error("无法创建图片目录 " + folder + "：" + failure.code().message());
    }
}

// One job's shared state: the addresses still to fetch and what the downloads found.
class Downloads {
  public:
    Downloads(std::vector<std::string> todo, const std::string& folder, PictureIndex& index,
              const PictureJobEvents& events, const CancelToken& cancel,
              const PictureJobLimits& limits, PictureJobReport& report)
        : todo_(std::move(todo)),
          folder_(folder),
          index_(index),
          events_(events),
          cancel_(cancel),
          limits_(limits),
          report_(report) {}

    void run() {
        // At least one worker even when parallel is 0, but no more than there are addresses: a
        // limit of 4 with 2 addresses starts 2 threads, and an empty list starts none.
        const std::size_t threads =
            std::min(std::max<std::size_t>(limits_.parallel, 1), todo_.size());
        std::vector<std::thread> workers;
        workers.reserve(threads);
        for (std::size_t i = 0; i < threads; ++i) workers.emplace_back([this] { work(); });
        for (auto& worker : workers) worker.join();
        std::sort(failures_.begin(), failures_.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        std::sort(unknown_.begin(), unknown_.end());
        for (auto& [position, failure] : failures_) report_.failures.push_back(std::move(failure));
        for (const std::size_t position : unknown_)
            report_.unknown_format.push_back(todo_[position]);
        // Judged by the counts rather than the token, so a cancel that arrives after the last
        // address is not reported. With 10 addresses, 6 kept, 2 saved and 1 failed, done is 9 and
        // the job counts as cancelled.
        report_.cancelled = report_.counts.done() < report_.counts.total;
    }

  private:
    void work() {
        while (!cancel_.cancelled()) {
            // Each position goes to exactly one worker. One claimed by a download that is then
            // cancelled enters no count, which is how run notices it.
            const std::size_t position = next_.fetch_add(1);
            if (position >= todo_.size()) break;
            try {
                fetch(position);
            } catch (const HttpCancelled&) {
                break;  // the picture stays for the next job
            } catch (const std::exception& error) {
                // The lock fetch may have held was released as the exception left it, so taking
                // the same mutex again cannot deadlock. The worker then goes on with the next
                // address.
                std::lock_guard lock(mutex_);
                failures_.emplace_back(position, PictureFailure{todo_[position], error.what()});
                ++report_.counts.failed;
                if (events_.progress) events_.progress(report_.counts);
            }
        }
    }

    void fetch(std::size_t position) {
        const std::string& address = todo_[position];
        HttpRequest request{.url = address};
        request.connect_timeout = limits_.connect_timeout;
        request.read_timeout = limits_.read_timeout;
        request.deadline = limits_.deadline;
        request.max_body = limits_.max_body;
        request.cancel = cancel_;
        const HttpResponse response = http_get(request);
        // Any status other than 200 becomes a failure through the handler in work, so an error
        // page is never stored as a picture.
        if (response.status != 200) {
            throw std::runtime_error("HTTP " + std::to_string(response.status));
        }
        if (response.body.empty()) throw std::runtime_error("服务器没有返回内容");
        const auto extension = picture_extension(response.body);
        const std::string file =
            sha256_hex(response.body) + "." + std::string(extension.value_or("bin"));
        const std::string path = folder_ + "/" + file;
        std::error_code error;
        // The name comes from the content, so an existing file already holds these bytes, perhaps
        // from another address. The address is still recorded and counted as saved.
        if (!fs::is_regular_file(native_path(path), error)) {
            write_file_atomically(path, response.body);
        }

        // Taken only after the network and disk work, so downloads do not wait for each other
        // there. The index is told after the file is in place; an interruption between the two
        // leaves an unrecorded file, not a record without a file.
        std::lock_guard lock(mutex_);
        index_.keep(address, file);
        ++report_.counts.saved;
        report_.counts.bytes += response.body.size();
        // An unrecognised format is still a saved picture; it is only listed in the report as
        // well.
        if (!extension) unknown_.push_back(position);
        if (events_.picture_ready) events_.picture_ready(address, path);
        if (events_.progress) events_.progress(report_.counts);
    }

    const std::vector<std::string> todo_;
    // The members held by reference belong to the caller of run and must outlive it; keep_pictures
    // ensures this by blocking until run returns.
    const std::string& folder_;
    PictureIndex& index_;
    const PictureJobEvents& events_;
    const CancelToken& cancel_;
    const PictureJobLimits& limits_;
    PictureJobReport& report_;

    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;  // guards the index, the report and the calls of the events
    std::vector<std::pair<std::size_t, PictureFailure>> failures_;
    std::vector<std::size_t> unknown_;
};

}  // namespace

PictureJobReport keep_pictures(const std::vector<std::string>& addresses, const std::string& folder,
                               PictureIndex& index, const PictureJobEvents& events,
                               const CancelToken& cancel, const PictureJobLimits& limits) {
    make_folder(folder);
    PictureJobReport report;
    report.counts.total = addresses.size();
    std::vector<std::string> todo;
    for (const auto& address : addresses) {
        if (local_picture(index, folder, address)) {
            ++report.counts.kept;
        } else {
            todo.push_back(address);
        }
    }
    if (events.progress) events.progress(report.counts);
    Downloads(std::move(todo), folder, index, events, cancel, limits, report).run();
    return report;
}

}  // namespace kelpmoor
