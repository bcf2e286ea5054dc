// "查看大图": a dialog that shows one picture 500 pixels high, its width following the picture.
#pragma once

#include <QDialog>
#include <QString>

namespace kelpmoor {

class ImageLoader;

// A new non-modal dialog over `parent` that deletes itself once closed; a click outside it
// closes it. The caller shows it.
QDialog* get_big_img_dlg(const QString& img_url, ImageLoader* images, QWidget* parent);

}  // namespace kelpmoor
