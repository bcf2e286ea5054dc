#include "views/cards.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/name_label.h"
#include "gui/remote_picture.h"
#include "gui/theme.h"
#include "model/date_time.h"
#include "service/service_addresses.h"
#include "views/image_menu.h"

namespace kelpmoor {
namespace {

constexpr int kAvatarSide = 100;
constexpr int kTextWidth = 300;

template <class Label = QLabel>
Label* text_label(const QString& text, int pixel_size, bool bold = false,
                  const QColor& colour = {}) {
    auto* label = new Label(text);
    QFont font = label->font();
    font.setPixelSize(pixel_size);
    font.setBold(bold);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    if (colour.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }
    return label;
}

// A text of a card with the places of `marks` highlighted; plain text without marks.
template <class Label>
Label* marked_label(const std::string& text, const std::vector<TextMark>* marks, int pixel_size,
                    const QColor& colour = {}) {
    Label* label = text_label<Label>(QString::fromStdString(text), pixel_size, false, colour);
    if (marks && !marks->empty()) {
        label->setTextFormat(Qt::RichText);
        label->setText(marked_html(text, *marks));
    }
    return label;
}

// A card's text that wraps at most 300 px wide and narrower where the card is narrower. It asks
// for the width of its text on one line, up to 300 px: a word-wrapped QLabel asks for a width of
// its own choosing, far narrower, and the card's stretches would then give it no more.
class WrappedText final : public QLabel {
  public:
    using QLabel::QLabel;

    // Takes the width from the text and format as they now are, and wraps from then on.
    void wrap() {
        preferred_width_ = std::min(kTextWidth, QLabel::sizeHint().width());
        setWordWrap(true);
        setMaximumWidth(kTextWidth);
    }

    QSize sizeHint() const override { return {preferred_width_, heightForWidth(preferred_width_)}; }

  private:
    int preferred_width_ = kTextWidth;
};

QLabel* wrapped(WrappedText* label) {
    label->wrap();
    return label;
}

// A name of any length: two lines at most, the whole name in the tooltip when cut.
ui::NameLabel* name_label(const QString& name) {
    auto* label = new ui::NameLabel(name, 2);
    QFont font = label->font();
    font.setPixelSize(18);
    font.setBold(true);
    label->setFont(font);
    label->setMaximumWidth(kTextWidth);
    return label;
}

QFrame* card_frame() {
    auto* card = new QFrame;
    card->setObjectName("card");
    card->setProperty("card", true);  // the theme's card look
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return card;
}

QHBoxLayout* card_row(QFrame* card) {
    // Tight enough that two cards with a picture fit the smallest window side by side.
    auto* row = new QHBoxLayout(card);
    row->setSpacing(6);
    row->setContentsMargins(8, 8, 8, 8);
    return row;
}

QVBoxLayout* text_column() {
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    column->setAlignment(Qt::AlignVCenter);
    return column;
}

RemotePicture* avatar(const ViewEnvironment& environment, const std::string& url) {
    return new RemotePicture(environment.images(), QString::fromStdString(url),
                             RemotePicture::Shape::circle, QSize(kAvatarSide, kAvatarSide));
}

}  // namespace

QFrame* make_user_card(const User& user, const ViewEnvironment& environment) {
    QFrame* card = card_frame();
    QHBoxLayout* row = card_row(card);
    row->addStretch();
    row->addWidget(avatar(environment, avatar_address(user.uin)));
    QVBoxLayout* column = text_column();
    column->addWidget(name_label(QString::fromStdString(user.username.value_or(""))));
    column->addWidget(text_label("QQ: " + QString::fromStdString(user.uin), 14));
    column->addWidget(text_label(QString::fromStdString(profile_address(user.uin)), 12, false,
                                 QColor::fromRgba(ui::material::blue_700)));
    row->addLayout(column);
    row->addStretch();
    return card;
}

QFrame* make_message_card(const MessagePtr& message, const ViewEnvironment& environment,
                          const MessageMarks* marks) {
    QFrame* card = card_frame();
    QHBoxLayout* row = card_row(card);
    row->addStretch();
    row->addWidget(avatar(environment, message->user ? avatar_address(message->user->uin) : ""), 0,
                   Qt::AlignVCenter);
    QVBoxLayout* column = text_column();
    if (message->user) {
        column->addWidget(name_label(QString::fromStdString(message->user->username.value_or(""))));
    }
    column->addWidget(text_label(QString::fromStdString(time_text(message->time)), 14));
    column->addWidget(wrapped(marked_label<WrappedText>(message->content.value_or(""),
                                                        marks ? &marks->content : nullptr, 16)));
    if (has_usable_image(*message)) column->addWidget(new ImageMenuButton(message, environment));
    if (message->comment) {
        column->addWidget(wrapped(marked_label<WrappedText>(
            message->comment->content.value_or(""), marks ? &marks->comment : nullptr, 12,
            QColor::fromRgba(ui::material::blue_700))));
    }
    row->addLayout(column);
    row->addStretch();
    return card;
}

}  // namespace kelpmoor
