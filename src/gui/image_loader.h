// The one loader of remote pictures for every view (avatars, cards, the photo wall, the big
// picture): downloads on a small worker pool, decodes off the UI thread, keeps a cache bounded
// in bytes, and drops requests nobody waits for any more. The window may use it for avatars too.
// The bytes in flight are bounded across the workers: every download may bring a few megabytes,
// and only one at a time the whole picture cap; memory a burst took is given back afterwards.
#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gui/picture_decode.h"
#include "gui/worker_pool.h"
#include "model/cancel_token.h"

namespace kelpmoor {

class ImageLoader : public QObject {
    Q_OBJECT
  public:
    struct Limits {
        int workers = 4;
        qsizetype cache_bytes = 64 * 1024 * 1024;
        PictureBounds bounds = {};
        // A download's first try stops at this many bytes; a larger picture is fetched again
        // with the full cap, one such download at a time.
        std::size_t first_try_bytes = 8 * 1024 * 1024;
    };

    explicit ImageLoader(QObject* parent = nullptr);
    ImageLoader(Limits limits, QObject* parent);
    ~ImageLoader() override;

    // The picture once loaded; a null pixmap while it loads, after a failure or before a request.
    QPixmap pixmap(const QString& url) const;
    bool failed(const QString& url) const;
    // Forgets that `url` failed, so the next request downloads it again.
    void retry(const QString& url) { failed_.remove(url); }

    // `owner` wants `url`: starts a download unless it is cached, failed or already on its way.
    void request(const QString& url, const void* owner);
    // `owner` no longer wants `url`; a download nobody wants is dropped or cancelled.
    void release(const QString& url, const void* owner);
    // Releases every address of `owner` outside `wanted`.
    void keep_only(const void* owner, const QSet<QString>& wanted);
    void release_all(const void* owner);

    // The file of a picture kept on disk, by address; such a picture is read from its file and
    // never asked of the network. Called on the loader's workers.
    using LocalCopies = std::function<std::optional<std::string>(const std::string& address)>;
    void set_local_copies(LocalCopies copies);

    int downloads_in_flight() const { return running_; }
    int downloads_queued() const { return static_cast<int>(queue_.size()); }

  signals:
    // Pictures that finished (loaded or failed) since the last signal, at most one signal a frame.
    void images_ready(const QSet<QString>& urls);

  private:
    struct Job {
        QSet<const void*> owners;
        CancelToken cancel;
        bool running = false;
        bool large = false;  // its first try brought more than `first_try_bytes`
    };

    // A download that ended on a worker, waiting for the UI thread.
    struct Outcome {
        QString url;
        QImage image;
        bool cancelled = false;
        bool too_large = false;  // over the first try's bytes: to be fetched again in full
    };

    void start_next();
    Q_INVOKABLE void take_outcomes();
    void finish(const Outcome& outcome);
    // The first queued download that may start now: a large one waits while another runs.
    std::deque<QString>::iterator next_startable();
    void drop_if_unwanted(const QString& url);

    Limits limits_;
    std::shared_ptr<const LocalCopies> local_copies_;
    QCache<QString, QPixmap> cache_;
    QSet<QString> failed_;
    QHash<QString, Job> jobs_;
    std::deque<QString> queue_;
    QHash<const void*, QSet<QString>> wanted_by_;
    QSet<QString> ready_;
    QTimer ready_timer_;
    int running_ = 0;
    bool large_running_ = false;
    qsizetype decoded_since_trim_ = 0;

    std::mutex outcomes_mutex_;
    std::vector<Outcome> outcomes_;
    std::unique_ptr<WorkerPool> pool_;  // last: its workers reach the members above
};

}  // namespace kelpmoor
