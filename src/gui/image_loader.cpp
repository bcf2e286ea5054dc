/*
 * Loads pictures for many owners at once while fetching each address just once. A request creates
 * a job and queues it, start_next hands queued jobs to the worker pool, and finish takes each
 * outcome back, caches or fails it, and starts the next. The jobs and the per-owner sets record
 * the same wishes from two sides and have to be changed together. Workers get copies of what they
 * need, so the loader's own tables are touched only outside them.
 */
#include "gui/image_loader.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "output/utf8_path.h"
#include "service/http_client.h"
#include "service/request_limits.h"

namespace kelpmoor {
namespace {

struct Fetched {
    QImage image;
    bool too_large = false;
};

// Downloads and decodes one picture; a null image on any failure.
Fetched fetch_picture(const std::string& url, const CancelToken& cancel, std::size_t max_body,
                      const PictureBounds& bounds) {
    HttpRequest request{.url = url};
    request.deadline = kPictureDeadline;
    request.max_body = max_body;
    request.cancel = cancel;
    std::string body;
    try {
        HttpResponse response = http_get(request);
        if (response.status != 200) return {};
        body = std::move(response.body);
    } catch (const HttpTooLarge&) {
        // Told apart from other failures because finish() answers it with a second download under
        // the larger cap, while other failures are final until retry().
        return {.image = {}, .too_large = true};
    } catch (const std::exception&) {
        return {};
    }
    return {.image = decode_picture(body, bounds), .too_large = false};
}

// Reads and decodes a picture kept on disk; a null image when its file cannot be read.
Fetched read_local_picture(const std::string& path, const PictureBounds& bounds) {
    std::error_code error;
    const auto size = std::filesystem::file_size(native_path(path), error);
    // The error_code overload reports a missing file here instead of throwing on a worker.
    if (error || size == 0 || size > kPictureCap) return {};
    std::ifstream file(native_path(path), std::ios::binary);
    std::string body(static_cast<std::size_t>(size), '\0');
    file.read(body.data(), static_cast<std::streamsize>(body.size()));
    // A file that shrank after its size was read gives fewer bytes and counts as unreadable.
    if (file.gcount() != static_cast<std::streamsize>(size)) return {};
    return {.image = decode_picture(body, bounds), .too_large = false};
}

// The allocator keeps the pages of freed blocks for later; after a large picture they go back.
void give_back_memory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// Decoded bytes after which an idle loader hands freed memory back.
constexpr qsizetype kTrimAfterBytes = 16 * 1024 * 1024;

// The first factor is widened so the product is not computed in int. Depth is rounded up to whole
// bytes: 100 by 50 at 32 bits gives 20000.
qsizetype pixmap_bytes(const QPixmap& pixmap) {
    return qsizetype(pixmap.width()) * pixmap.height() * ((pixmap.depth() + 7) / 8);
}

}  // namespace

ImageLoader::ImageLoader(QObject* parent) : ImageLoader(Limits{}, parent) {}

ImageLoader::ImageLoader(Limits limits, QObject* parent)
    : QObject(parent), limits_(limits), pool_(std::make_unique<ui::WorkerPool>(limits.workers)) {
    cache_.setMaxCost(limits_.cache_bytes);
    ready_timer_.setSingleShot(true);
    ready_timer_.setInterval(16);
    connect(&ready_timer_, &QTimer::timeout, this, [this] {
        QSet<QString> urls;
        // The set is emptied before the signal goes out, so pictures finishing later gather in a
        // fresh one.
        urls.swap(ready_);
        emit images_ready(urls);
    });
}

ImageLoader::~ImageLoader() {
    // Cancelled before the pool goes, so that running downloads need not last until their
    // deadline.
    for (Job& job : jobs_) job.cancel.cancel();
    pool_.reset();
}

QPixmap ImageLoader::pixmap(const QString& url) const {
    const QPixmap* cached = cache_.object(url);
    // The cache owns the pixmap and may delete it at a later insert, so callers get a copy, which
    // shares the pixel data.
    return cached ? *cached : QPixmap();
}

bool ImageLoader::failed(const QString& url) const {
    return failed_.contains(url);
}

void ImageLoader::request(const QString& url, const void* owner) {
    if (url.isEmpty() || cache_.contains(url) || failed_.contains(url)) return;
    wanted_by_[owner].insert(url);
    auto job = jobs_.find(url);
    if (job == jobs_.end()) {
        jobs_[url].owners.insert(owner);
        queue_.push_back(url);
        start_next();
    } else {
        // This also covers a job already cancelled but still running: finish() sees the new owner
        // and starts it over.
        job->owners.insert(owner);
    }
}

void ImageLoader::release(const QString& url, const void* owner) {
    auto wanted = wanted_by_.find(owner);
    if (wanted != wanted_by_.end()) {
        wanted->remove(url);
        if (wanted->isEmpty()) wanted_by_.erase(wanted);
    }
    auto job = jobs_.find(url);
    if (job == jobs_.end()) return;
    job->owners.remove(owner);
    drop_if_unwanted(url);
}

void ImageLoader::keep_only(const void* owner, const QSet<QString>& wanted) {
    const auto found = wanted_by_.constFind(owner);
    if (found == wanted_by_.cend()) return;
    // A copy: releasing a picture edits the owner's set being walked.
    const QSet<QString> current = *found;  // NOLINT(performance-unnecessary-copy-initialization)
    for (const QString& url : current) {
        if (!wanted.contains(url)) release(url, owner);
    }
}

void ImageLoader::release_all(const void* owner) {
    // Taking the whole set out first means the loop can drop jobs without editing what it walks.
    const QSet<QString> current = wanted_by_.take(owner);
    for (const QString& url : current) {
        auto job = jobs_.find(url);
        if (job == jobs_.end()) continue;
        job->owners.remove(owner);
        drop_if_unwanted(url);
    }
}

void ImageLoader::drop_if_unwanted(const QString& url) {
    auto job = jobs_.find(url);
    if (job == jobs_.end() || !job->owners.isEmpty()) return;
    // A running job stays in the table until its outcome arrives, since finish() needs its owners
    // and its large flag; a queued one can go at once, from both the table and the queue.
    if (job->running) {
        job->cancel.cancel();
    } else {
        jobs_.erase(job);
        std::erase(queue_, url);
    }
}

std::deque<QString>::iterator ImageLoader::next_startable() {
    return std::find_if(queue_.begin(), queue_.end(), [this](const QString& url) {
        // Smaller downloads may overtake a large one that has to wait. Every queued address has a
        // job, so the lookup does not create one.
        return !large_running_ || !jobs_[url].large;
    });
}

void ImageLoader::set_local_copies(LocalCopies copies) {
    // Workers hold their own reference to the function, so replacing it affects only downloads
    // started later.
    local_copies_ = copies ? std::make_shared<const LocalCopies>(std::move(copies)) : nullptr;
}

void ImageLoader::start_next() {
    while (running_ < limits_.workers) {
        const auto next = next_startable();
        if (next == queue_.end()) return;
        // Copied because the erase below destroys the queue's element.
        const QString url = *next;
        queue_.erase(next);
        Job& job = jobs_[url];
        job.running = true;
        ++running_;
        if (job.large) large_running_ = true;
        const std::size_t max_body = job.large ? kPictureCap : limits_.first_try_bytes;
        // Whether the download was cancelled is read as it ends, on its worker.
        pool_->run(
            this,
            [url, address = url.toStdString(), cancel = job.cancel, max_body, large = job.large,
             bounds = limits_.bounds, local = local_copies_] {
                // A kept copy settles the matter: if its file turns out unreadable, the picture
                // fails without a download.
                const std::optional<std::string> kept = local ? (*local)(address) : std::nullopt;
                Fetched fetched = kept ? read_local_picture(*kept, bounds)
                                       : fetch_picture(address, cancel, max_body, bounds);
                if (large) give_back_memory();
                return Outcome{url, std::move(fetched.image), cancel.cancelled(),
                               fetched.too_large};
            },
            [](ImageLoader& loader, const Outcome& outcome) { loader.finish(outcome); });
    }
}

void ImageLoader::finish(const Outcome& outcome) {
    const QString& url = outcome.url;
    const QImage& image = outcome.image;
    --running_;
    Job job = jobs_.take(url);
    if (job.large) large_running_ = false;
    // A picture too large even for the full cap is not retried; it falls through with a null image
    // and is marked failed.
    if (outcome.cancelled || (outcome.too_large && !job.large)) {
        if (!job.owners.isEmpty()) {  // wanted again after its cancel, or too large: start over
            // A new job brings a fresh cancel token, as the old one would stay cancelled. The
            // large flag carries over, so a restart does not repeat the small first try.
            Job& again = jobs_[url];
            again.owners = job.owners;
            again.large = job.large || outcome.too_large;
            queue_.push_front(url);
        }
        start_next();
        return;
    }
    // The wish is fulfilled, so the owners' sets hold only pending addresses. With no owners left,
    // after a cancel that came too late for the worker to see, the picture is still cached.
    for (const void* owner : std::as_const(job.owners)) {
        auto wanted = wanted_by_.find(owner);
        if (wanted == wanted_by_.end()) continue;
        wanted->remove(url);
        if (wanted->isEmpty()) wanted_by_.erase(wanted);
    }
    if (image.isNull()) {
        failed_.insert(url);
    } else {
        auto* pixmap = new QPixmap(QPixmap::fromImage(image));
        // The cache takes ownership and may delete the pixmap during the insert, so its cost is
        // worked out first and the pointer is not used afterwards.
        cache_.insert(url, pixmap, std::max<qsizetype>(1, pixmap_bytes(*pixmap)));
    }
    ready_.insert(url);
    // A running timer is left alone; restarting it for each picture would let a steady stream put
    // the signal off again and again.
    if (!ready_timer_.isActive()) ready_timer_.start();
    decoded_since_trim_ += image.sizeInBytes();
    start_next();
    // Checked after start_next(), so it holds only when nothing more could start. Five decoded
    // pictures of 4 MiB pass the 16 MiB mark; four do not.
    if (running_ == 0 && decoded_since_trim_ > kTrimAfterBytes) {
        decoded_since_trim_ = 0;
        give_back_memory();
    }
}

}  // namespace kelpmoor
