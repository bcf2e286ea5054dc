// The shapes pictures are shown in, and the placeholders drawn where a picture is not (yet) there
// or could not be loaded.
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

inline constexpr const char* kPictureFailedText = "加载失败";

// The placeholder of a picture that could not be loaded: a darker box saying so, with a hint
// that a click tries again.
void paint_failed(QPainter& painter, const QRectF& area, qreal radius);

}  // namespace kelpmoor
