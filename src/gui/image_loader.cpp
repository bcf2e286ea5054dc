#include "gui/image_loader.h"

#include <QBuffer>
#include <QImageReader>
#include <exception>

#include "service/http_client.h"
#include "service/request_limits.h"

namespace kelpmoor {
namespace {

// Downloads and decodes one picture; a null image on any failure.
QImage fetch_picture(const std::string& url, const CancelToken& cancel, int max_side) {
    HttpRequest request{.url = url};
    request.deadline = kPictureDeadline;
    request.max_body = kPictureCap;
    request.cancel = cancel;
    HttpResponse response;
    try {
        response = http_get(request);
    } catch (const std::exception&) {
        return {};
    }
    if (response.status != 200) return {};
    QByteArray bytes = QByteArray::fromStdString(response.body);
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > max_side || size.height() > max_side)) {
        reader.setScaledSize(size.scaled(max_side, max_side, Qt::KeepAspectRatio));
    }
    return reader.read();
}

qsizetype pixmap_bytes(const QPixmap& pixmap) {
    return qsizetype(pixmap.width()) * pixmap.height() * ((pixmap.depth() + 7) / 8);
}

}  // namespace

ImageLoader::ImageLoader(QObject* parent) : ImageLoader(Limits{}, parent) {}

ImageLoader::ImageLoader(Limits limits, QObject* parent)
    : QObject(parent), limits_(limits), pool_(std::make_unique<WorkerPool>(limits.workers)) {
    cache_.setMaxCost(limits_.cache_bytes);
    ready_timer_.setSingleShot(true);
    ready_timer_.setInterval(16);
    connect(&ready_timer_, &QTimer::timeout, this, [this] {
        QSet<QString> urls;
        urls.swap(ready_);
        emit images_ready(urls);
    });
}

ImageLoader::~ImageLoader() {
    for (Job& job : jobs_) job.cancel.cancel();
    pool_.reset();
}

QPixmap ImageLoader::pixmap(const QString& url) const {
    const QPixmap* cached = cache_.object(url);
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
    const QSet<QString> current = *found;
    for (const QString& url : current) {
        if (!wanted.contains(url)) release(url, owner);
    }
}

void ImageLoader::release_all(const void* owner) {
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
    if (job->running) {
        job->cancel.cancel();
    } else {
        jobs_.erase(job);
        std::erase(queue_, url);
    }
}

void ImageLoader::start_next() {
    while (running_ < limits_.workers && !queue_.empty()) {
        const QString url = queue_.front();
        queue_.pop_front();
        Job& job = jobs_[url];
        job.running = true;
        ++running_;
        pool_->post([this, url, address = url.toStdString(), cancel = job.cancel,
                     max_side = limits_.max_side] {
            QImage image = fetch_picture(address, cancel, max_side);
            {
                std::lock_guard lock(outcomes_mutex_);
                outcomes_.push_back({url, std::move(image), cancel.cancelled()});
            }
            // By name: the queued call is then made and freed inside Qt alone, where the thread
            // sanitizer's suppressions for the uninstrumented Qt libraries cover it.
            QMetaObject::invokeMethod(this, "take_outcomes", Qt::QueuedConnection);
        });
    }
}

void ImageLoader::take_outcomes() {
    std::vector<Outcome> outcomes;
    {
        std::lock_guard lock(outcomes_mutex_);
        outcomes.swap(outcomes_);
    }
    for (const Outcome& outcome : outcomes) finish(outcome.url, outcome.image, outcome.cancelled);
}

void ImageLoader::finish(const QString& url, const QImage& image, bool cancelled) {
    --running_;
    Job job = jobs_.take(url);
    if (cancelled) {
        if (!job.owners.isEmpty()) {  // wanted again after its cancel: start over
            jobs_[url].owners = job.owners;
            queue_.push_front(url);
        }
        start_next();
        return;
    }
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
        cache_.insert(url, pixmap, std::max<qsizetype>(1, pixmap_bytes(*pixmap)));
    }
    ready_.insert(url);
    if (!ready_timer_.isActive()) ready_timer_.start();
    start_next();
}

}  // namespace kelpmoor
