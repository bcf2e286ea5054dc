/*
 * Hands each save to a pool of two workers, with copies of the limits and the cancel token, and
 * emits finished() afterwards.
 */
#include "views/picture_saves.h"

namespace kelpmoor {

PictureSaves::PictureSaves(QObject* parent)
    : QObject(parent), pool_(std::make_unique<ui::WorkerPool>(2)) {}

PictureSaves::~PictureSaves() {
    // Cancelled before the pool is destroyed, so that the wait for running saves is cut short.
    cancel_.cancel();
    pool_.reset();
}

void PictureSaves::save(const std::string& url, const std::string& time_text,
                        const std::string& save_path) {
    pool_->run(
        this,
        [url, time_text, save_path, limits = limits_, cancel = cancel_] {
            save_image(url, time_text, save_path, limits, cancel);
        },
        [](PictureSaves& saves) { emit saves.finished(); });
}

}  // namespace kelpmoor
