#include "gui/remote_picture.h"

#include <QPainter>
#include <QPainterPath>

#include "gui/image_loader.h"
#include "gui/picture_paint.h"

namespace kelpmoor {

RemotePicture::RemotePicture(ImageLoader* images, QString url, Shape shape, QSize size,
                             QWidget* parent)
    : QWidget(parent), images_(images), url_(std::move(url)), shape_(shape), size_(size) {
    setFixedSize(size_);
    if (images_ && !url_.isEmpty()) {
        connect(images_, &ImageLoader::images_ready, this, [this](const QSet<QString>& urls) {
            if (urls.contains(url_)) take_picture();
        });
        take_picture();
    }
}

RemotePicture::~RemotePicture() {
    if (images_) images_->release_all(this);
}

QSize RemotePicture::sizeHint() const {
    return size_;
}

void RemotePicture::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (images_ && shown_.isNull()) images_->request(url_, this);
}

bool RemotePicture::failed() const {
    return images_ && shown_.isNull() && images_->failed(url_);
}

void RemotePicture::retry() {
    if (!failed()) return;
    images_->retry(url_);
    images_->request(url_, this);
    update();
}

void RemotePicture::take_picture() {
    const QPixmap source = images_->pixmap(url_);
    if (source.isNull()) {
        update();  // it may have failed
        return;
    }
    switch (shape_) {
        case Shape::rounded_box:
            shown_ = rounded_fit_width(source, size_, 10, devicePixelRatioF());
            break;
        case Shape::circle:
            shown_ = circle_cover(source, size_.width(), devicePixelRatioF());
            break;
        case Shape::fit_height: {
            const int width =
                std::max(1, source.width() * size_.height() / std::max(1, source.height()));
            size_ = QSize(width, size_.height());
            setFixedSize(size_);
            shown_ = source.scaled(size_ * devicePixelRatioF(), Qt::IgnoreAspectRatio,
                                   Qt::SmoothTransformation);
            shown_.setDevicePixelRatio(devicePixelRatioF());
            break;
        }
    }
    update();
}

void RemotePicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!shown_.isNull()) {
        painter.drawPixmap(0, 0, shown_);
        return;
    }
    const qreal radius = shape_ == Shape::circle ? size_.width() / 2.0 : 10.0;
    if (failed()) {
        paint_failed(painter, rect(), radius);
    } else {
        paint_placeholder(painter, rect(), radius);
    }
}

}  // namespace kelpmoor
