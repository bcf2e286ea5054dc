// Picture saves of the image menus, run on their own workers so the UI never waits on the
// network; destroying the owner cancels what is still running and waits for it.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <string>

#include "gui/worker_pool.h"
#include "model/cancel_token.h"
#include "output/save_image.h"

namespace kelpmoor {

class PictureSaves : public QObject {
    Q_OBJECT
  public:
    explicit PictureSaves(QObject* parent = nullptr);
    ~PictureSaves() override;

    // Saves `url` as "{save_path}/{time text}.jpg"; the outcome goes to the status line.
    void save(const std::string& url, const std::string& time_text, const std::string& save_path);

    void set_limits(const PictureFetchLimits& limits) { limits_ = limits; }

  signals:
    void finished();

  private:
    CancelToken cancel_;
    PictureFetchLimits limits_;
    std::unique_ptr<WorkerPool> pool_;
};

}  // namespace kelpmoor
