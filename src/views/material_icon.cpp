/*
 * Makes an icon from a name, first by drawing it with an icon font, then by falling back to an SVG
 * in the resources. The fallback serves both a missing font and a single name the font cannot
 * draw.
 */
#include "views/material_icon.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>

// Resources of a static library are registered by hand.
static void register_view_resources() {
    // This macro has to be used outside any namespace, hence the global function.
    Q_INIT_RESOURCE(views);
}

namespace kelpmoor {
namespace {

constexpr const char* kFamily = "Material Icons";
constexpr const char* kFontFile =
    "fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

bool icon_font_available() {
    // The lookup runs once per process, so a font installed later is not noticed until the next
    // start.
    static const bool available = [] {
        if (QFontDatabase::hasFamily(kFamily)) return true;
        const QString file = QStandardPaths::locate(QStandardPaths::GenericDataLocation, kFontFile);
        return !file.isEmpty() && QFontDatabase::addApplicationFont(file) >= 0 &&
               QFontDatabase::hasFamily(kFamily);
    }();
    return available;
}

// The font draws a name as one glyph through its ligatures; a name it lacks spells out.
bool font_has_ligature(const QFont& font, const QString& name) {
    // At 24 pixels the limit is 36: a single glyph about 24 wide passes, a name spelled out in
    // letters does not. The font must have a pixel size set, since pixelSize() is -1 otherwise.
    return QFontMetricsF(font).horizontalAdvance(name) < 1.5 * font.pixelSize();
}

}  // namespace

QIcon material_icon(const QString& name, const QColor& colour, int pixel_size) {
    if (icon_font_available()) {
        QFont font(kFamily);
        font.setPixelSize(pixel_size);
        if (font_has_ligature(font, name)) {
            // Twice the pixels at ratio 2 keep the icon sharp on dense screens: size 24 gives a 48
            // by 48 pixmap, still drawn in 24 by 24 coordinates.
            QPixmap pixmap(pixel_size * 2, pixel_size * 2);
            pixmap.setDevicePixelRatio(2);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setFont(font);
            painter.setPen(colour);
            painter.drawText(QRect(0, 0, pixel_size, pixel_size), Qt::AlignCenter, name);
            return QIcon(pixmap);
        }
    }
    static const bool registered = (register_view_resources(), true);
    Q_UNUSED(registered);
    // `colour` and `pixel_size` have no effect on this path.
    return QIcon(":/views/icons/" + name + ".svg");
}

}  // namespace kelpmoor
