/*
 * Builds the window that shows one picture enlarged and closes itself when another window is
 * activated. It is returned still hidden.
 */
#include "views/big_picture_dialog.h"

#include <QEvent>
#include <QVBoxLayout>

#include "gui/image_loader.h"
#include "gui/remote_picture.h"

namespace kelpmoor {
namespace {

// Closes like a light-dismiss dialog: once another window takes the focus.
class BigPictureDialog : public QDialog {
  public:
    using QDialog::QDialog;

  protected:
    bool event(QEvent* event) override {
        // A deactivation that arrives while the dialog is hidden does not call close().
        if (event->type() == QEvent::WindowDeactivate && isVisible()) close();
        return QDialog::event(event);
    }
};

}  // namespace

QDialog* get_big_img_dlg(const QString& img_url, ImageLoader* images, QWidget* parent) {
    auto* dialog = new BigPictureDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    dialog->setWindowTitle("查看大图");
    auto* layout = new QVBoxLayout(dialog);
    // Ties the dialog to its layout's size hint, so it resizes with the picture and not by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* picture =
        new RemotePicture(images, img_url, RemotePicture::Shape::fit_height, QSize(500, 500));
    layout->addWidget(picture);
    return dialog;
}

}  // namespace kelpmoor
