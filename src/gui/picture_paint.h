// The shapes pictures are shown in, and the placeholder drawn where a picture is not (yet) there.
#pragma once

#include <QPainter>
#include <QPixmap>
#include <QRect>

namespace kelpmoor {

// `source` scaled to the box's width, cut to the box, corners rounded by `radius`.
QPixmap rounded_fit_width(const QPixmap& source, QSize box, qreal radius, qreal pixel_ratio);

// `source` covering a square of `side`, cut to a circle.
QPixmap circle_cover(const QPixmap& source, int side, qreal pixel_ratio);

void paint_placeholder(QPainter& painter, const QRectF& area, qreal radius);

}  // namespace kelpmoor
