/*
 * Lays out a login page as one column holding two sets of widgets, the QR code login and the
 * harvest progress, and shows one set at a time. The constructor tags the widgets with a
 * "control_tag" property and hides the progress set; show_login_content later swaps the sets by
 * reading those tags. Button clicks leave the page as signals, which LoginController connects to
 * the session's work. The setters only change what is displayed.
 */
#include "login/login_page.h"

#include <QByteArray>
#include <QHBoxLayout>
#include <QPixmap>
#include <QSvgWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/artwork.h"
#include "gui/theme.h"

namespace kelpmoor::ui {
namespace {

// In device-independent pixels; both the label and the scaled picture use it, so they must change
// together.
constexpr int kQrSide = 200;

void tag(QWidget* widget, const char* control_tag) {
    widget->setProperty("control_tag", control_tag);
}

}  // namespace

LoginPage::LoginPage(QWidget* parent) : QWidget(parent) {
    setObjectName("login_page");
    // One group in the middle of the page: stretches above and below, none inside.
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);

    auto* heading = new QLabel("请使用手机QQ扫码登录", this);
    heading->setFont(text_font(24, true));
    tag(heading, "not_login");

    qr_image_ = new QLabel(this);
    qr_image_->setObjectName("qr_image");
    qr_image_->setFixedSize(kQrSide, kQrSide);
    qr_image_->setAlignment(Qt::AlignCenter);
    qr_image_->setTextFormat(Qt::PlainText);
    qr_image_->setWordWrap(true);
    tag(qr_image_, "not_login");

    qr_status_ = new QLabel(kWaitingStatus, this);
    qr_status_->setObjectName("qr_status");
    qr_status_->setFont(text_font(16));
    set_text_colour(qr_status_, QColor::fromRgba(material::green));
    // The text comes from callers, so plain text keeps Qt from reading it as markup.
    qr_status_->setTextFormat(Qt::PlainText);
    tag(qr_status_, "not_login");

    auto* buttons = new QWidget(this);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setAlignment(Qt::AlignCenter);
    refresh_ = new QPushButton("刷新二维码", buttons);
    poll_ = new QPushButton("更新状态", buttons);
    for (QPushButton* button : {refresh_, poll_}) {
        button->setProperty("kind", "elevated");
        button->setCursor(Qt::PointingHandCursor);
        row->addWidget(button);
    }
    // Tagging the container is enough: hiding it hides both buttons, and show_login_content looks
    // only at the page's direct children.
    tag(buttons, "not_login");
    connect(refresh_, &QPushButton::clicked, this, &LoginPage::refresh_requested);
    connect(poll_, &QPushButton::clicked, this, &LoginPage::poll_requested);

    loading_ = new QWidget(this);
    auto* animation_box = new QVBoxLayout(loading_);
    auto* animation = new QSvgWidget(loading_animation_path(), loading_);
    animation->setFixedSize(120, 120);
    animation_box->addWidget(animation, 0, Qt::AlignCenter);
    tag(loading_, "login_pic");

    progress_text_ = new QLabel("获取空间消息中...", this);
    progress_text_->setFont(text_font(24, true));
    progress_text_->setAlignment(Qt::AlignCenter);
    progress_text_->setTextFormat(Qt::PlainText);
    tag(progress_text_, "login_text");

    progress_bar_ = new QProgressBar(this);
    // An empty range makes the bar a busy indicator until set_progress gives it a real one.
    progress_bar_->setRange(0, 0);
    progress_bar_->setTextVisible(false);
    progress_bar_->setFixedHeight(10);
    progress_bar_->setMinimumWidth(400);
    tag(progress_bar_, "login_progress");

    stop_ = new QPushButton("停止获取", this);
    stop_->setObjectName("stop_harvest");
    stop_->setProperty("kind", "elevated");
    stop_->setCursor(Qt::PointingHandCursor);
    stop_->setToolTip("结束获取，保留已获取的内容");
    stop_->setEnabled(false);
    tag(stop_, "login_stop");
    // The flag is set before the signal goes out, so a later allow_stop cannot enable the button
    // again.
    connect(stop_, &QPushButton::clicked, this, [this] {
        stop_requested_ = true;
        stop_->setEnabled(false);
        emit stop_requested();
    });

    column->addStretch(1);
    column->addWidget(heading, 0, Qt::AlignHCenter);
    column->addWidget(qr_image_, 0, Qt::AlignHCenter);
    column->addWidget(qr_status_, 0, Qt::AlignHCenter);
    column->addWidget(buttons, 0, Qt::AlignHCenter);
    column->addWidget(loading_);
    column->addWidget(progress_text_, 0, Qt::AlignHCenter);
    column->addWidget(progress_bar_);
    column->addWidget(stop_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // An explicit hide keeps these hidden when the page itself is shown; show_login_content must
    // show each one.
    for (QWidget* hidden :
         std::initializer_list<QWidget*>{loading_, progress_text_, progress_bar_, stop_})
        hidden->hide();
}

void LoginPage::set_qr_picture(const std::optional<std::string>& base64_png) {
    QPixmap picture;
    if (base64_png) {
        picture.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(*base64_png)));
    }
    // A missing code and data that does not decode both end here; the text replaces an earlier
    // picture.
    if (picture.isNull()) {
        qr_image_->setText(kQrFailedText);
        return;
    }
    // Scaled for the screen's pixels, square edges kept, so the code stays sharp at any scaling.
    const qreal ratio = qr_image_->devicePixelRatioF();
    // At a ratio of 1.5 the picture is scaled to 300 pixels a side.
    QPixmap shown = picture.scaled(QSize(kQrSide, kQrSide) * ratio, Qt::KeepAspectRatio,
                                   Qt::FastTransformation);
    // Tells Qt that those 300 pixels cover 200 units; otherwise the picture would outgrow the
    // fixed-size label.
    shown.setDevicePixelRatio(ratio);
    qr_image_->setPixmap(shown);
}

bool LoginPage::has_qr_picture() const {
    return !qr_image_->pixmap().isNull();
}

void LoginPage::set_status_text(const QString& text) {
    qr_status_->setText(text);
}

// LoginController disables both while it fetches a code, and enables them in the step that
// connects them to the new ticket.
void LoginPage::set_buttons_enabled(bool enabled) {
    refresh_->setEnabled(enabled);
    poll_->setEnabled(enabled);
}

void LoginPage::show_login_content() {
    for (QObject* child : children()) {
        // The children include the layout, which is no widget and is skipped.
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget) continue;
        const QString control_tag = widget->property("control_tag").toString();
        if (control_tag == "not_login") {
            widget->hide();
        } else if (control_tag == "login_pic" || control_tag == "login_text" ||
                   control_tag == "login_progress" || control_tag == "login_stop") {
            widget->show();
        }
    }
    progress_shown_ = true;
}

void LoginPage::set_progress_text(const QString& text) {
    progress_text_->setText(text);
}

void LoginPage::set_progress(double fraction) {
    // Only the first fraction finds a maximum of 0 and ends the busy display.
    if (progress_bar_->maximum() == 0) progress_bar_->setRange(0, 1000);
    // 0.2567 becomes 256, and 1.7 is clamped to 1 and becomes 1000.
    progress_bar_->setValue(static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000));
}

void LoginPage::allow_stop() {
    if (!stop_requested_) stop_->setEnabled(true);
}

}  // namespace kelpmoor::ui
