/*
 * Renders pictures into transparent pixmaps cut to a shape, and draws the boxes used when there is
 * no picture. The two shape functions only work out where the scaled source lands relative to the
 * box; clipped then does the drawing. The box painters draw straight onto the caller's painter and
 * put its state back afterwards.
 */
#include "gui/picture_paint.h"

#include <QPainterPath>

namespace kelpmoor {
namespace {

QPixmap clipped(const QPixmap& source, QSize box, const QRectF& target, qreal radius,
                qreal pixel_ratio) {
    QPixmap out(box * pixel_ratio);
    // Set before the painter opens, so everything below is in logical units: a box of 100 at ratio
    // 2 has 200 device pixels.
    out.setDevicePixelRatio(pixel_ratio);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    // Rounds the visible part rather than the box, so a picture lower than the box still gets
    // round corners.
    shape.addRoundedRect(QRectF(QPointF(0, 0), box).intersected(target), radius, radius);
    painter.setClipPath(shape);
    painter.drawPixmap(target, source, source.rect());
    return out;
}

}  // namespace

QPixmap rounded_fit_width(const QPixmap& source, QSize box, qreal radius, qreal pixel_ratio) {
    const qreal height = qreal(box.width()) * source.height() / std::max(1, source.width());
    // In a 200×100 box a 400×400 source gets height 200 and top -50, losing 50 above and below; a
    // 400×100 source gets height 50 and top 25.
    const QRectF target(0, (box.height() - height) / 2, box.width(), height);
    return clipped(source, box, target, radius, pixel_ratio);
}

QPixmap circle_cover(const QPixmap& source, int side, qreal pixel_ratio) {
    const QSizeF covered = QSizeF(source.size()).scaled(side, side, Qt::KeepAspectRatioByExpanding);
    const QRectF target((side - covered.width()) / 2, (side - covered.height()) / 2,
                        covered.width(), covered.height());
    return clipped(source, QSize(side, side), target, side / 2.0, pixel_ratio);
}

void paint_placeholder(QPainter& painter, const QRectF& area, qreal radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xE0, 0xE0, 0xE0));
    painter.drawRoundedRect(area, radius, radius);
    painter.restore();
}

void paint_failed(QPainter& painter, const QRectF& area, qreal radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xBD, 0xBD, 0xBD));
    painter.drawRoundedRect(area, radius, radius);
    // Text is drawn with the pen, which was off for the box.
    painter.setPen(QColor(0x21, 0x21, 0x21));
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap,
                     QStringLiteral("%1\n点击重试").arg(kPictureFailedText));
    painter.restore();
}

}  // namespace kelpmoor
