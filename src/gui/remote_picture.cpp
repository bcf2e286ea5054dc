/*
 * Keeps a widget's picture in step with the loader. Both set_url and the images_ready signal lead
 * to take_picture, which passes a finished pixmap to show_picture; that stores it in shown_
 * already scaled and shaped, so painting only copies it. A hidden widget does not ask for its
 * address in set_url but waits for showEvent. Releasing needs the old address, so url_ is
 * overwritten only after the release.
 */
#include "gui/remote_picture.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "gui/image_loader.h"
#include "gui/picture_paint.h"
#include "gui/theme.h"

namespace kelpmoor {

RemotePicture::RemotePicture(ImageLoader* images, const QString& url, Shape shape, QSize size,
                             QWidget* parent)
    : QWidget(parent), images_(images), shape_(shape), size_(size) {
    setFixedSize(size_);
    if (images_) {
        connect(images_, &ImageLoader::images_ready, this, [this](const QSet<QString>& urls) {
            if (urls.contains(url_)) take_picture();
        });
    }
    // The widget is not visible yet, so this at most takes a picture the loader already has; the
    // request follows in showEvent.
    set_url(url);
}

RemotePicture::~RemotePicture() {
    if (images_) images_->release_all(this);
}

QSize RemotePicture::sizeHint() const {
    return size_;
}

void RemotePicture::set_url(const QString& url) {
    if (images_ && !url_.isEmpty()) images_->release(url_, this);
    url_ = url;
    if (!images_ || url_.isEmpty()) return;
    take_picture();
    if (isVisible() && images_->pixmap(url_).isNull()) images_->request(url_, this);
}

void RemotePicture::set_picture(const QPixmap& picture) {
    // Clearing the address first keeps a late images_ready for it from replacing this picture.
    set_url({});
    show_picture(picture);
}

void RemotePicture::set_fallback_text(const QString& text) {
    fallback_text_ = text;
    update();
}

void RemotePicture::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (images_ && !url_.isEmpty() && images_->pixmap(url_).isNull()) images_->request(url_, this);
}

bool RemotePicture::failed() const {
    // An earlier picture still on show hides the failure of a newer address.
    return images_ && shown_.isNull() && images_->failed(url_);
}

void RemotePicture::retry() {
    // Passing this check also means the loader is not null, which the calls below rely on.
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
    show_picture(source);
}

void RemotePicture::show_picture(const QPixmap& source) {
    const qreal ratio = devicePixelRatioF();
    switch (shape_) {
        case Shape::rounded_box:
            shown_ = rounded_fit_width(source, size_, 10, ratio);
            break;
        case Shape::circle:
            shown_ = circle_cover(source, size_.width(), ratio);
            break;
        case Shape::fit_height: {
            // A 300×150 source at height 60 gives width 300 * 60 / 150 = 120; the outer max keeps
            // a very narrow picture at least one pixel wide.
            const int width =
                std::max(1, source.width() * size_.height() / std::max(1, source.height()));
            // sizeHint reports size_, so it has to change together with the fixed size. The height
            // stays, so the next picture is fitted to the same one.
            size_ = QSize(width, size_.height());
            setFixedSize(size_);
            shown_ = source.scaled(size_ * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            shown_.setDevicePixelRatio(ratio);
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
    // Tested before failed(), so a widget with a fallback text shows that text while loading and
    // after a failure alike.
    if (!fallback_text_.isEmpty()) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()), radius, radius);
        // White text on blue 700 keeps a contrast of 4.6:1 (blue 300 gave 2.2:1).
        painter.fillPath(outline, QColor::fromRgba(ui::material::blue_700));
        painter.setPen(Qt::white);
        // A fifth of the height, but at least 10 pixels: height 100 gives 20, height 40 gives 10
        // instead of 8.
        painter.setFont(ui::text_font(std::max(10, height() / 5)));
        const QString shown =
            painter.fontMetrics().elidedText(fallback_text_, Qt::ElideRight, width() - 8);
        painter.drawText(rect(), Qt::AlignCenter, shown);
    } else if (failed()) {
        paint_failed(painter, rect(), radius);
    } else {
        paint_placeholder(painter, rect(), radius);
    }
}

}  // namespace kelpmoor
