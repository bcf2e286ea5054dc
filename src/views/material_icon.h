// Material Design icons by name: drawn from the system's Material Icons font when it is there,
// from the program's own pictures otherwise.
#pragma once

#include <QIcon>
#include <QString>

namespace kelpmoor {

QIcon material_icon(const QString& name, const QColor& colour, int pixel_size = 24);

}  // namespace kelpmoor
