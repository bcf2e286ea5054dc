/*
 * Asks whether to log out and reports the answer as one signal. Both buttons only close the dialog
 * with a result, and the finished signal turns that result into "Yes" or "No", so each way of
 * closing it gives one answer.
 */
#include "app/logout_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "gui/theme.h"

namespace kelpmoor::ui {

LogoutDialog::LogoutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("dlg_modal");
    setWindowTitle("提示");
    setModal(true);
    setMinimumWidth(320);
    // A fixed-size dialog: no maximise button, and "TIPS" only as its heading.
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* column = new QVBoxLayout(this);
    // The layout keeps the dialog at its size hint, so the user cannot resize it.
    column->setSizeConstraint(QLayout::SetFixedSize);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(20);
    auto* title = new QLabel("TIPS", this);
    title->setFont(text_font(20, true));
    auto* question = new QLabel("确定要退出登录吗？", this);
    question->setFont(text_font(14));
    column->addWidget(title);
    column->addWidget(question);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    yes_ = new QPushButton("Yes", this);
    no_ = new QPushButton("No", this);
    for (QPushButton* button : {yes_, no_}) {
        button->setProperty("kind", "text");
        // A push button in a dialog is an auto-default button otherwise, and Enter could then
        // press "Yes" without a deliberate choice.
        button->setAutoDefault(false);
        actions->addWidget(button);
    }
    column->addLayout(actions);
    connect(yes_, &QPushButton::clicked, this, &QDialog::accept);
    connect(no_, &QPushButton::clicked, this, &QDialog::reject);
    // Escape and the title bar's close button answer "No" too.
    connect(this, &QDialog::finished, this,
            [this](int result) { emit answered(result == QDialog::Accepted ? "Yes" : "No"); });
}

}  // namespace kelpmoor::ui
