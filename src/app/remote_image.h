// Fetches a picture by address on a worker and hands the decoded image to a receiver on the UI
// thread; nothing arrives once the receiver is gone or the fetch failed.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "app/ui_outbox.h"
#include "app/workers.h"
#include "model/cancel_token.h"

namespace kelpmoor::ui {

void fetch_image(Workers& workers, const std::shared_ptr<UiOutbox>& outbox,
                 const CancelToken& cancel, const QString& address, QObject* receiver,
                 std::function<void(const QImage&)> deliver);

}  // namespace kelpmoor::ui
