// Hands a picture of the shared picture loader to a receiver on the UI thread, once it is loaded;
// nothing arrives once the receiver is gone or the picture failed.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <functional>

#include "gui/image_loader.h"

namespace kelpmoor::ui {

void fetch_image(ImageLoader& loader, const QString& address, QObject* receiver,
                 std::function<void(const QImage&)> deliver);

}  // namespace kelpmoor::ui
