/*
 * Downloads and decodes on a worker, then posts the finished image through the outbox, where the
 * receiver is checked before the callback runs.
 */
#include "app/remote_image.h"

#include <QPointer>
#include <chrono>

#include "service/http_client.h"

namespace kelpmoor::ui {

void fetch_image(Workers& workers, const std::shared_ptr<UiOutbox>& outbox,
                 const CancelToken& cancel, const QString& address, QObject* receiver,
                 std::function<void(const QImage&)> deliver) {
    QPointer<QObject> guard(receiver);
    // The address is copied out as a std::string because the job may run after this call has
    // returned.
    workers.run([outbox, cancel, url = address.toStdString(), guard, deliver = std::move(deliver)] {
        QImage image;
        try {
            HttpRequest request{url};
            request.connect_timeout = std::chrono::seconds(5);
            request.read_timeout = std::chrono::seconds(10);
            request.cancel = cancel;
            const HttpResponse response = http_get(request);
            if (response.status == 200) {
                image.loadFromData(reinterpret_cast<const uchar*>(response.body.data()),
                                   static_cast<int>(response.body.size()));
            }
        } catch (const std::exception&) {
        }
        // A status other than 200, an exception and undecodable data all end here with a null
        // image, so deliver is not called.
        if (image.isNull()) return;
        outbox->post({}, [guard, image, deliver] {
            if (guard) deliver(image);
        });
    });
}

}  // namespace kelpmoor::ui
