// The login page: the heading, the QR picture, its status text and the two buttons, and the
// hidden progress controls (loading animation, progress text, progress bar, "停止获取") that the
// harvest shows. Each control carries its tag in the property "control_tag".
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "service/qr_login.h"

namespace kelpmoor::ui {

inline constexpr const char* kWaitingStatus = kStatusWaiting;
inline constexpr const char* kConfirmedStatus = "已登录";
inline constexpr const char* kQrFailedText = "二维码获取失败\n请点击“刷新二维码”重试";

class LoginPage : public QWidget {
    Q_OBJECT
  public:
    explicit LoginPage(QWidget* parent = nullptr);

    // The QR picture as base64 PNG data; nothing shows the failure in the box.
    void set_qr_picture(const std::optional<std::string>& base64_png);
    bool has_qr_picture() const;
    QString qr_box_text() const { return qr_image_->text(); }
    void set_status_text(const QString& text);
    QString status_text() const { return qr_status_->text(); }
    void set_buttons_enabled(bool enabled);

    // The progress state: the tagged "not_login" controls hidden, the progress controls shown.
    void show_login_content();
    bool in_progress_state() const { return progress_shown_; }
    void set_progress_text(const QString& text);
    // A fraction from 0 to 1; before the first value the bar runs without one.
    void set_progress(double fraction);
    // "停止获取" can be pressed once the harvest runs; it is pressed at most once.
    void allow_stop();

    QPushButton* refresh_button() const { return refresh_; }
    QPushButton* poll_button() const { return poll_; }
    QPushButton* stop_button() const { return stop_; }
    QProgressBar* progress_bar() const { return progress_bar_; }
    QLabel* progress_label() const { return progress_text_; }

    // False from the moment the content area lets go of the page; workers read it.
    std::shared_ptr<std::atomic<bool>> on_screen() const { return on_screen_; }

  signals:
    void refresh_requested();
    void poll_requested();
    void stop_requested();

  private:
    QLabel* qr_image_;
    QLabel* qr_status_;
    QPushButton* refresh_;
    QPushButton* poll_;
    QWidget* loading_;
    QLabel* progress_text_;
    QProgressBar* progress_bar_;
    QPushButton* stop_;
    bool progress_shown_ = false;
    bool stop_requested_ = false;
    std::shared_ptr<std::atomic<bool>> on_screen_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace kelpmoor::ui
