/*
 * Renders or names the SVG pictures compiled into the program, registering the resource bundle on
 * the way to each of them.
 */
#include "gui/artwork.h"

#include <QPainter>
#include <QSvgRenderer>

// Resources of a static library must be registered by name before their first use.
static void register_artwork() {
    // The static's initialiser runs once, even with several threads calling. The function sits
    // outside the namespace because Q_INIT_RESOURCE does not work inside one.
    static const bool registered = [] {
        Q_INIT_RESOURCE(artwork);
        return true;
    }();
    (void)registered;
}

namespace kelpmoor::ui {

QImage logo_image(int pixel_size) {
    QImage image(pixel_size, pixel_size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, which would show through wherever the logo is
    // transparent.
    image.fill(Qt::transparent);
    register_artwork();
    QSvgRenderer renderer(QStringLiteral(":/kelpmoor/logo.svg"));
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

QIcon window_icon() {
    register_artwork();
    return QIcon(QStringLiteral(":/kelpmoor/icon.svg"));
}

QString loading_animation_path() {
    register_artwork();
    return QStringLiteral(":/kelpmoor/loading.svg");
}

}  // namespace kelpmoor::ui
