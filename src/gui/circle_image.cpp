/*
 * Paints either a picture or a line of text inside a circular clip. The setters store what to show
 * and schedule a repaint; paintEvent picks the picture whenever there is one, so the text set
 * earlier returns once the picture is cleared.
 */
#include "gui/circle_image.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "gui/theme.h"

namespace kelpmoor::ui {

CircleImage::CircleImage(int diameter, QWidget* parent) : QWidget(parent) {
    setFixedSize(diameter, diameter);
}

void CircleImage::set_image(const QImage& image) {
    if (image.isNull()) {
        pixmap_ = {};
    } else {
        // Scaling is done in device pixels to stay sharp: a 40-pixel widget at ratio 2 gets a
        // picture covering 80 by 80, which is then marked with that ratio.
        const qreal ratio = devicePixelRatioF();
        const QSize target = size() * ratio;
        pixmap_ = QPixmap::fromImage(
            image.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
        pixmap_.setDevicePixelRatio(ratio);
    }
    update();
}

void CircleImage::set_fallback_text(const QString& text) {
    fallback_text_ = text;
    update();
}

void CircleImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    painter.setClipPath(circle);
    if (!pixmap_.isNull()) {
        const QSizeF shown = QSizeF(pixmap_.size()) / pixmap_.devicePixelRatio();
        // The picture covers the widget and may overhang on one axis: shown at 80 by 40 in a
        // 40-pixel widget, it starts at x = -20, which centres it.
        const QPointF corner((width() - shown.width()) / 2, (height() - shown.height()) / 2);
        painter.drawPixmap(corner, pixmap_);
        return;
    }
    painter.fillPath(circle, QColor::fromRgba(material::blue_300));
    painter.setPen(Qt::white);
    painter.setFont(text_font(std::max(10, height() / 5)));
    const QString shown =
        painter.fontMetrics().elidedText(fallback_text_, Qt::ElideRight, width() - 8);
    painter.drawText(rect(), Qt::AlignCenter, shown);
}

}  // namespace kelpmoor::ui
