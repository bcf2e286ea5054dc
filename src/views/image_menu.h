// The image action menu: a picture whose click opens "复制图片链接", "保存图片" and "查看大图",
// each bound to the message it was built for.
#pragma once

#include <QMenu>
#include <QWidget>

#include "model/records.h"
#include "views/view_environment.h"

namespace kelpmoor {

class RemotePicture;

// The three actions for `message` (which has a usable picture address), as a menu that deletes
// itself once closed.
QMenu* make_image_menu(const MessagePtr& message, const ViewEnvironment& environment,
                       QWidget* parent);

// The menu's face on a list card: the 300 by 300 picture, tooltip "显示操作". A click, a right
// click or Enter while it has the focus opens the menu.
class ImageMenuButton : public QWidget {
    Q_OBJECT
  public:
    ImageMenuButton(MessagePtr message, ViewEnvironment environment, QWidget* parent = nullptr);

    RemotePicture* picture() const { return picture_; }
    // Opens the menu below the picture; what a click does.
    QMenu* open_menu();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    MessagePtr message_;
    ViewEnvironment environment_;
    RemotePicture* picture_;
};

}  // namespace kelpmoor
