/*
 * Waits on the shared loader through a small request object, which is both the key given to the
 * loader and the context of the waiting connection, so deleting it, with the receiver or after
 * delivery, ends the wait.
 */
#include "gui/remote_image.h"

#include <QPixmap>
#include <QSet>

namespace kelpmoor::ui {

void fetch_image(ImageLoader& loader, const QString& address, QObject* receiver,
                 std::function<void(const QImage&)> deliver) {
    // The request's owner lives as long as the receiver wants the picture, and no longer.
    auto* request = new QObject(receiver);
    const auto hand_over = [&loader, request, address, deliver] {
        const QPixmap picture = loader.pixmap(address);
        if (!picture.isNull()) deliver(picture.toImage());
        loader.release(address, request);
        request->deleteLater();
    };
    if (!loader.pixmap(address).isNull()) {
        // Queued even when the picture is at hand, so deliver does not run before fetch_image
        // returns.
        QMetaObject::invokeMethod(request, hand_over, Qt::QueuedConnection);
        return;
    }
    QObject::connect(&loader, &ImageLoader::images_ready, request,
                     [address, hand_over](const QSet<QString>& urls) {
                         if (urls.contains(address)) hand_over();
                     });
    // The request is already being destroyed here, so its pointer serves only as a key.
    QObject::connect(request, &QObject::destroyed, &loader,
                     [&loader, request, address] { loader.release(address, request); });
    loader.request(address, request);
}

}  // namespace kelpmoor::ui
