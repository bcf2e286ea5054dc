// The program's own pictures, shipped as resources: the logo, the window icon and the loading
// animation.
#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

namespace kelpmoor::ui {

QImage logo_image(int pixel_size);
QIcon window_icon();
// The resource path of the loading animation (an animated SVG).
QString loading_animation_path();

}  // namespace kelpmoor::ui
