#include "gui/picture_decode.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

namespace kelpmoor {

QImage decode_picture(std::string_view bytes, const PictureBounds& bounds) {
    // Read in place: the body is not copied.
    const QByteArray data =
        QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer);
    // A reader that cannot tell the size beforehand still stops at the same budget.
    constexpr std::int64_t kBytesPerPixel = 4;
    reader.setAllocationLimit(static_cast<int>(bounds.max_pixels * kBytesPerPixel / (1024 * 1024)));
    const QSize declared = reader.size();
    if (declared.isValid() &&
        std::int64_t(declared.width()) * declared.height() > bounds.max_pixels) {
        return {};
    }
    if (declared.isValid() &&
        (declared.width() > bounds.max_side || declared.height() > bounds.max_side)) {
        reader.setScaledSize(
            declared.scaled(bounds.max_side, bounds.max_side, Qt::KeepAspectRatio));
    }
    return reader.read();
}

}  // namespace kelpmoor
