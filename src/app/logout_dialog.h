// The modal logout question "确定要退出登录吗？" with "Yes" and "No". It is opened without a
// nested event loop; the answer arrives as a signal.
#pragma once

#include <QDialog>
#include <QPushButton>

namespace kelpmoor::ui {

class LogoutDialog : public QDialog {
    Q_OBJECT
  public:
    explicit LogoutDialog(QWidget* parent);

    QPushButton* yes_button() const { return yes_; }
    QPushButton* no_button() const { return no_; }

  signals:
    // The label of the pressed button ("Yes" or "No"), after the dialog has closed.
    void answered(const QString& label);

  private:
    QPushButton* yes_;
    QPushButton* no_;
};

}  // namespace kelpmoor::ui
