/*
 * Shows one message's picture and offers three actions on it through a popup menu. The widget's
 * click, key and context events lead to make_image_menu, except that a left click on a picture
 * that failed to load retries the load. Each action's lambda copies the values it needs when the
 * menu is built, so it does not read the message again. The loader and the saver come from the
 * environment and are tested before each direct call, as either may be absent.
 */
#include "views/image_menu.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "gui/image_loader.h"
#include "gui/remote_picture.h"
#include "model/date_time.h"
#include "model/log.h"
#include "views/big_picture_dialog.h"
#include "views/picture_saves.h"

namespace kelpmoor {
namespace {

// Leaves room for the focus frame: its 2 pixel pen, centred 1 pixel inside the edge, covers pixels
// 0 to 2 and so stays clear of the picture.
constexpr int kFocusMargin = 3;

}  // namespace

QMenu* make_image_menu(const MessagePtr& message, const ViewEnvironment& environment,
                       QWidget* parent) {
    auto* menu = new QMenu(parent);
    // popup() returns at once, so the pointer handed to callers must not be used after the menu
    // has closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const std::string url = message->images.value_or("");
    const std::string time = time_text(message->time);
    QObject::connect(menu->addAction("复制图片链接"), &QAction::triggered,
                     [url] { QGuiApplication::clipboard()->setText(QString::fromStdString(url)); });
    QObject::connect(menu->addAction("保存图片"), &QAction::triggered, [environment, url, time] {
        // A picture known to have failed is refused here with a logged error and never reaches the
        // saver.
        if (environment.images() && environment.images()->failed(QString::fromStdString(url))) {
            log("无法保存图片：图片加载失败，请先点击图片重试", "ERROR");
            return;
        }
        if (environment.saves()) environment.saves()->save(url, time, environment.save_path);
    });
    // The menu is a child of `parent`, so it goes when that window does and the captured pointer
    // is not used after that.
    QWidget* window = parent ? parent->window() : nullptr;
    QObject::connect(menu->addAction("查看大图"), &QAction::triggered, [environment, url, window] {
        get_big_img_dlg(QString::fromStdString(url), environment.images(), window)->show();
    });
    return menu;
}

ImageMenuButton::ImageMenuButton(MessagePtr message, ViewEnvironment environment, QWidget* parent)
    : QWidget(parent), message_(std::move(message)), environment_(std::move(environment)) {
    setToolTip("显示操作");
    setCursor(Qt::PointingHandCursor);
    // Takes focus by Tab as well as by click; without it the key handler and the focus frame would
    // not come into play.
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    // The margin holds the focus frame.
    layout->setContentsMargins(kFocusMargin, kFocusMargin, kFocusMargin, kFocusMargin);
    picture_ = new RemotePicture(environment_.images(), QString::fromStdString(*message_->images),
                                 RemotePicture::Shape::rounded_box, QSize(300, 300), this);
    layout->addWidget(picture_);
}

QMenu* ImageMenuButton::open_menu() {
    QMenu* menu = make_image_menu(message_, environment_, this);
    menu->popup(mapToGlobal(QPoint(0, height())));
    return menu;
}

void ImageMenuButton::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = make_image_menu(message_, environment_, this);
    menu->popup(event->globalPos());
}

void ImageMenuButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Space) {
        open_menu();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ImageMenuButton::paintEvent(QPaintEvent*) {
    if (!hasFocus()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x19, 0x76, 0xD2), 2));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
}

void ImageMenuButton::mouseReleaseEvent(QMouseEvent* event) {
    // The widget still gets the release after the pointer was dragged off it, so the position test
    // lets the user cancel a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        if (picture_->failed()) {
            picture_->retry();
        } else {
            open_menu();
        }
    }
}

}  // namespace kelpmoor
