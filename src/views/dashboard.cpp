/*
 * Builds the dashboard page in steps. The constructor lays out the search field, the notes, the
 * greeting card and empty places for the rest, then queues the remaining parts in parts_.
 * build_next_part() runs one part per timer shot until the queue is empty, and a part may put a
 * follow-up at the front, as the ranking does. The parts read data_, the page's own copy of the
 * figures, and fill the grids, the chart slot and the ranking column made before them, so their
 * order matters. A quote may come before its label exists; pending_quote_ holds it until then.
 */
#include "views/dashboard.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QShortcut>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/name_label.h"
#include "gui/theme.h"
#include "service/service_addresses.h"
#include "views/activity_chart.h"

namespace kelpmoor::ui {
namespace {

constexpr int kCardHeight = 300;
// The ranking scrolls inside its card, so the quote under the first post stays in view.
constexpr int kRankingHeight = 300;
constexpr int kChartHeight = 300;
// The pause before each part, about one frame at 60 Hz (1000 / 60 is 16.7 ms).
constexpr int kFrameMs = 16;
// The line width for lay_out_once(). Nothing is drawn from that layout, so it need not match the
// width of the label.
constexpr int kLayoutWidth = 600;
constexpr std::size_t kRowsAPart = 3;  // of the ranking

QFrame* card(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setProperty("card", true);
    return frame;
}

QLabel* text(const QString& value, int size, QWidget* parent, bool bold = false) {
    auto* label = new QLabel(value, parent);
    label->setFont(text_font(size, bold));
    // Keeps names and posts that contain something like <b> as they were written; QLabel would
    // otherwise detect rich text by itself.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A line of the interaction card: size-20 text, the highlighted value, the closing text.
QLabel* highlighted_line(const QString& lead, const QString& value, const QString& closing,
                         QWidget* parent) {
    // QColor::name() gives the colour as #rrggbb, a form the style attribute accepts.
    const QString highlight = QColor::fromRgba(material::blue_700).name();
    auto* label = new QLabel(parent);
    label->setFont(text_font(20));
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    // The value stands between two spaces, which white-space:pre keeps. The texts are escaped
    // because this label does render markup. The arg() call with four texts replaces all markers
    // in one pass, so a "%4" inside a name stays as it is; chained calls would replace it.
    label->setText(
        QStringLiteral("%1<span style=\"white-space:pre; font-weight:bold; color:%2\"> "
                       "%3 </span>%4")
            .arg(lead.toHtmlEscaped(), highlight, value.toHtmlEscaped(), closing.toHtmlEscaped()));
    return label;
}

QString qt(const std::string& value) {
    return QString::fromStdString(value);
}

// Lays `value` out in `font` once, which loads the fonts its characters need.
void lay_out_once(const QString& value, const QFont& font) {
    QTextLayout layout(value, font);
    layout.beginLayout();
    // A line needs its width before the next one is created, since the width decides where the
    // text breaks. An invalid line means the text is used up.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(kLayoutWidth);
    }
    layout.endLayout();
}

// A line of the interaction card: its text, the highlighted value and the closing text.
struct InteractionLine {
    QString lead, value, closing;
};

// Both the card's labels and interaction_texts() take their lines from here, so the shown lines
// and the plain ones cannot drift apart.
std::vector<InteractionLine> interaction_parts(const Summary& summary) {
    return {
        {"你发布了", QString::number(summary.own_posts), "条说说"},
        {"有", QString::number(summary.guestbook), "条留言"},
        {"有", QString::number(summary.friends), "个人与你空间有过交互"},
        {"最早的说说发布在", qt(summary.earliest_post_time), "，那个时候的你有这么多烦恼嘛"},
        {"和你交互最多的人是", "@" + qt(summary.top_name), "现在的她/他怎么样了呢"},
    };
}

// Joins each line's three pieces with single spaces: with own_posts at 12 the second entry is
// "你发布了 12 条说说". The title and the five lines make six entries.
QStringList interaction_texts(const Summary& summary) {
    QStringList lines{"自空间交互以来："};
    for (const InteractionLine& line : interaction_parts(summary)) {
        lines << line.lead + " " + line.value + " " + line.closing;
    }
    return lines;
}

}  // namespace

// The figures are copied into data_ because the queued parts run after the constructor has
// returned, when the caller's `data` may be gone. Inside the queued lambdas use data_, not `data`.
Dashboard::Dashboard(const DashboardData& data, DashboardActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)), data_(data) {
    setObjectName("dashboard");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // The body follows the viewport's width, and with the horizontal bar off the page scrolls only
    // up and down.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    // Every part is made inside the parent it ends in: moving a built tree to another parent
    // styles all of it again, which took most of the turn that shows the dashboard.
    auto* body = new QWidget(scroll->viewport());
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(20);

    if (actions_.search) {
        search_ = new SearchField(body);
        connect(search_, &SearchField::search_requested, this,
                [this](const QString& query) { actions_.search(query); });
        column->addWidget(search_);
    }
    if (!data.backup_note.empty()) {
        auto* note = text(QString::fromStdString(data.backup_note), 16, body, true);
        note->setObjectName("backup_note");
        set_text_colour(note, QColor::fromRgba(material::blue_300));
        column->addWidget(note);
    }
    if (data.provisional) {
        auto* note = text("获取进行中，统计将在完成后更新", 16, body, true);
        note->setObjectName("provisional_note");
        set_text_colour(note, QColor::fromRgba(material::blue_700));
        column->addWidget(note);
        auto* count = text(QStringLiteral("目前已获取 %1 条内容").arg(data.harvested), 14, body);
        count->setObjectName("harvested_so_far");
        set_text_colour(count, QColor::fromRgba(material::grey_700));
        column->addWidget(count);
    }
    if (!data.incomplete_warning.empty()) {
        auto* notice = text(QString::fromStdString(data.incomplete_warning), 16, body, true);
        notice->setObjectName("incomplete_notice");
        set_text_colour(notice, QColor::fromRgba(material::red_800));
        column->addWidget(notice);
    }

    first_row_ = new QGridLayout;
    first_row_->setSpacing(20);
    // Twelve equal columns, so that spans of 4 and 8 divide the row into about one third and two
    // thirds. The greeting card takes columns 0 to 3; columns 4 to 11 stay empty until the first
    // queued part runs.
    for (int i = 0; i < 12; ++i) first_row_->setColumnStretch(i, 1);
    first_row_->addWidget(greeting_card(data, body), 0, 0, 1, 4);
    column->addLayout(first_row_);
    // Filled here and not with the card, so interaction_lines() gives its full answer before the
    // card is built.
    interaction_lines_ = interaction_texts(data.summary);

    if (data.unreadable_times > 0) {
        auto* notice = text(
            QStringLiteral("%1 条内容的时间无法识别，已按获取时间排序").arg(data.unreadable_times),
            14, body);
        notice->setObjectName("unreadable_times_notice");
        set_text_colour(notice, QColor::fromRgba(material::grey_700));
        column->addWidget(notice);
    }

    second_row_ = new QGridLayout;
    second_row_->setSpacing(20);
    // Keeps the row open at the ranking's height while its cells are empty, so what lies below
    // moves less when they fill.
    second_row_->setRowMinimumHeight(0, kRankingHeight);
    for (int i = 0; i < 12; ++i) second_row_->setColumnStretch(i, 1);
    // The one stretch factor in this column: spare height of the page goes to the second row.
    column->addLayout(second_row_, 1);

    chart_slot_ = new QWidget(body);
    chart_slot_->setMinimumHeight(kChartHeight);
    // The slot gets its layout now, because the last part adds the chart's view through
    // chart_slot_->layout().
    auto* slot_layout = new QVBoxLayout(chart_slot_);
    slot_layout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(chart_slot_);

    // The other parts follow one a frame, each in a turn of the UI thread of its own, so that no
    // turn builds, lays out and paints the whole page.
    parts_ = {
        [this, body] { first_row_->addWidget(interaction_card(data_, body), 0, 4, 1, 8); },
        // Laying out a text the first time loads the fallback fonts of its characters (an emoji
        // font, a rarer script), which can take longer than a frame: done a turn ahead.
        [this] { lay_out_once(qt(data_.summary.earliest_post_text), text_font(20)); },
        [this] {
            // The grid is nested in the body's layout, so its parentWidget() is the body, where
            // these widgets are to end.
            second_row_->addWidget(first_post_block(data_, second_row_->parentWidget()), 0, 0, 1,
                                   8);
            // Shows a quote that came before the label existed. With none so far the label stays
            // blank, and set_quote() fills it later.
            quote_->setText(pending_quote_);
        },
        // The ranking with its first rows, the others a few a turn: each turn styles, lays out
        // and paints only a few of them.
        [this] {
            second_row_->addWidget(ranking_card(second_row_->parentWidget()), 0, 8, 1, 4,
                                   Qt::AlignTop);
            // Must follow ranking_card(), which sets the ranking_column_ that the rows are added
            // to.
            add_ranking_part();
        },
        // The chart lays itself out once built, before its view takes it.
        [this] { chart_ = make_activity_chart(data_.activity_by_year); },
        [this] {
            // Takes over the chart the part before has built, which leaves chart_ empty. The two
            // parts must stay in this order.
            chart_slot_->layout()->addWidget(activity_chart_view(std::move(chart_), chart_slot_));
        },
    };
    // With `this` as the timer's context, a dashboard deleted in the meantime gets no further
    // part. The parts need a running event loop; until it turns, only what is built above exists.
    QTimer::singleShot(kFrameMs, this, &Dashboard::build_next_part);
    // QScrollArea::setWidget() wants the widget to have its layout already, and owns the widget
    // from here on.
    scroll->setWidget(body);
}

// Reads actions_, sets avatar_ and fills buttons_, the list through which button() and the F5
// shortcut find their targets.
QWidget* Dashboard::greeting_card(const DashboardData& data, QWidget* parent) {
    QFrame* frame = card(parent);
    frame->setMinimumHeight(kCardHeight);
    // The row's 4/8 split holds whatever the name and the lines ask for.
    frame->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(20, 20, 20, 20);
    column->setAlignment(Qt::AlignVCenter);

    auto* greeting = new QHBoxLayout;
    greeting->setAlignment(Qt::AlignHCenter);
    greeting->setSpacing(12);
    avatar_ = new RemotePicture(actions_.images, qt(data.avatar_address),
                                RemotePicture::Shape::circle, QSize(80, 80), frame);
    avatar_->setObjectName("dashboard_avatar");
    avatar_->set_fallback_text(qt(data.user_name));
    auto* names = new QVBoxLayout;
    names->setAlignment(Qt::AlignVCenter);
    names->addWidget(text("你好！", 16, frame));
    auto* name = new NameLabel(qt(data.user_name), 2, frame);
    name->setFont(text_font(20, true));
    name->setObjectName("dashboard_name");
    names->addWidget(name);
    greeting->addWidget(avatar_);
    greeting->addLayout(names, 1);
    column->addLayout(greeting);

    auto* divider = new QFrame(frame);
    // The 3 px border is drawn inside the 9 px height, which leaves 6 px of clear space above the
    // line.
    divider->setFixedHeight(9);
    divider->setFrameShape(QFrame::NoFrame);
    divider->setStyleSheet(QStringLiteral("background: transparent; border-bottom: 3px solid %1;")
                               .arg(QColor::fromRgba(material::grey_300).name()));
    column->addWidget(divider);

    auto* buttons = new QHBoxLayout;
    buttons->setAlignment(Qt::AlignHCenter);
    buttons->setSpacing(20);
    using Button = std::pair<const char*, std::function<void()>*>;
    // Each entry points at a field of actions_ instead of copying the function, so a click runs
    // what the field holds at that moment.
    std::vector<std::vector<Button>> columns = {
        {{"空间网页版", &actions_.open_qzone},
         {"打开文件夹", &actions_.open_folder},
         {"保存全部图片", &actions_.save_pictures}},
        {{"重新获取内容", &actions_.harvest_again}, {"保存登录状态", &actions_.explain_login}},
    };
    if (actions_.harvest_new) {
        // Index 1 puts the new button between the two others of the second column, right below
        // "重新获取内容", and brings both columns to three buttons.
        columns[1].insert(columns[1].begin() + 1, {"只获取新内容", &actions_.harvest_new});
    }
    for (const auto& pair : columns) {
        auto* button_column = new QVBoxLayout;
        button_column->setSpacing(10);
        for (const auto& [label, action] : pair) {
            auto* button = new QPushButton(QString::fromUtf8(label), frame);
            button->setProperty("kind", "elevated");
            button->setCursor(Qt::PointingHandCursor);
            // A plain copy of the pointer, as a lambda cannot capture a structured binding before
            // C++20.
            std::function<void()>* handler = action;
            connect(button, &QPushButton::clicked, this, [handler] {
                // A button whose action was not set is still shown, and a click on it does
                // nothing.
                if (*handler) (*handler)();
            });
            button_column->addWidget(button);
            buttons_.push_back(button);
        }
        // A shorter column keeps its buttons on the rows of the longer one's.
        button_column->addStretch();
        buttons->addLayout(button_column);
    }
    column->addLayout(buttons);
    // F5 is "重新获取内容" while the button can be pressed.
    auto* again = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(again, &QShortcut::activated, this, [this] {
        // Found by its label at each press: if the text changes in the list above, it must change
        // here too, or F5 finds no button.
        QPushButton* target = button("重新获取内容");
        if (target && target->isEnabled()) target->click();
    });
    return frame;
}

QWidget* Dashboard::interaction_card(const DashboardData& data, QWidget* parent) {
    QFrame* frame = card(parent);
    frame->setObjectName("interaction_info");
    frame->setMinimumHeight(kCardHeight);
    frame->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    column->setAlignment(Qt::AlignVCenter);
    column->addWidget(text("自空间交互以来：", 24, frame, true));
    for (const InteractionLine& line : interaction_parts(data.summary)) {
        column->addWidget(highlighted_line(line.lead, line.value, line.closing, frame));
    }
    return frame;
}

// Creates quote_ without text; the part that calls this fills it right after. Until then quote_ is
// null, which set_quote() and quote_text() allow for.
QWidget* Dashboard::first_post_block(const DashboardData& data, QWidget* parent) {
    auto* block = new QWidget(parent);
    block->setObjectName("first_post");
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(text("你发布的第一条说说是：", 16, block, true));

    auto* box = new QFrame(block);
    box->setProperty("rounded_box", true);
    auto* box_column = new QVBoxLayout(box);
    box_column->setContentsMargins(10, 10, 10, 10);
    box_column->setAlignment(Qt::AlignTop);
    box_column->addWidget(text(qt(data.summary.earliest_post_time), 14, box));
    auto* content = text(qt(data.summary.earliest_post_text), 20, box);
    content->setWordWrap(true);
    content->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box_column->addWidget(content);
    // The box takes the block's spare height, which keeps the quote at the bottom edge however
    // short the post is.
    column->addWidget(box, 1);

    quote_ = text({}, 14, block);
    quote_->setObjectName("quote");
    quote_->setWordWrap(true);
    column->addWidget(quote_);
    return block;
}

// Builds the card with its title only and sets ranking_column_. The rows come from
// add_ranking_rows(), in this turn and later ones.
QWidget* Dashboard::ranking_card(QWidget* parent) {
    QFrame* frame = card(parent);
    frame->setObjectName("friend_action_info");
    frame->setFixedHeight(kRankingHeight);
    auto* outer = new QVBoxLayout(frame);
    outer->setContentsMargins(10, 10, 10, 10);
    auto* scroll = new QScrollArea(frame);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* body = new QWidget(scroll->viewport());
    auto* column = new QVBoxLayout(body);
    // Aligned to the top, a short ranking stays below the title instead of spreading over the
    // card's height.
    column->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    column->setSpacing(8);
    column->addWidget(text("好友交互排行榜", 18, body, true), 0, Qt::AlignHCenter);
    ranking_column_ = column;
    scroll->setWidget(body);
    outer->addWidget(scroll);
    return frame;
}

void Dashboard::add_ranking_rows(std::size_t count) {
    QWidget* body = ranking_column_->parentWidget();
    const std::vector<RankingEntry>& ranking = data_.summary.ranking;
    // ranking_rows_ is also the progress counter: its size is the index of the next entry, so each
    // row built must append exactly one text. With 7 entries and a count of 3 the calls cover
    // indices 0 to 2, 3 to 5 and 6. std::min stops the last call at the end, and an empty ranking
    // adds nothing.
    const auto first = static_cast<std::size_t>(ranking_rows_.size());
    for (std::size_t i = first; i < std::min(ranking.size(), first + count); ++i) {
        const RankingEntry& entry = ranking[i];
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        const QString number = QStringLiteral("%1.").arg(i + 1);
        const QString who = QStringLiteral("@%1 交互%2次")
                                .arg(qt(entry.username.value_or(entry.uin)))
                                .arg(entry.count);
        auto* picture = new RemotePicture(actions_.images, qt(avatar_address(entry.uin)),
                                          RemotePicture::Shape::circle, QSize(40, 40), body);
        // Uses the same fallback as the row's text: the uin where the entry has no username.
        picture->set_fallback_text(qt(entry.username.value_or(entry.uin)));
        // A long name wraps onto a second line and is elided there, never cut at the card's edge.
        auto* who_label = new NameLabel(who, 2, body);
        who_label->setFont(text_font(14));
        // With its width hint ignored, a long name cannot widen the row past the card; the stretch
        // of 1 below gives the label what the number and the picture leave.
        who_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(text(number, 14, body));
        row->addWidget(picture);
        row->addWidget(who_label, 1);
        ranking_column_->addLayout(row);
        ranking_rows_ << number + " " + who;
    }
}

Dashboard::~Dashboard() = default;

// Queues itself again at the front, not at the end, so all rows come before the chart's parts.
// With 7 entries it runs three times; with exactly 3 it runs once, as 3 < 3 is false.
void Dashboard::add_ranking_part() {
    add_ranking_rows(kRowsAPart);
    if (static_cast<std::size_t>(ranking_rows_.size()) < data_.summary.ranking.size()) {
        parts_.push_front([this] { add_ranking_part(); });
    }
}

// Needs a part in the queue. That holds because the timer is started only by the constructor,
// after it has queued six parts, and below, after the check for an empty queue. A ranking of 7
// adds two follow-ups, which makes eight turns, or at least about 128 ms until complete_ is set.
void Dashboard::build_next_part() {
    // Moved out and removed before it runs, because the part may push a follow-up to the front.
    // Popping afterwards would remove that follow-up and leave the finished part in the queue.
    const std::function<void()> part = std::move(parts_.front());
    parts_.pop_front();
    part();
    // Checked after the part has run, so a follow-up it queued still counts as work to do.
    if (parts_.empty()) {
        complete_ = true;
        return;
    }
    // A single shot started after the work, not a repeating timer: a slow part delays the next
    // one, and the event loop gets its pause in between.
    QTimer::singleShot(kFrameMs, this, &Dashboard::build_next_part);
}

void Dashboard::set_quote(const QString& quote, const QString& source) {
    // Stored even when the label exists, so the latest quote wins whichever comes first. Both
    // texts go into one arg() call, so a "%2" inside the quote is not replaced by the source.
    pending_quote_ = QStringLiteral("一言: %1\n出自: %2").arg(quote, source);
    if (quote_) quote_->setText(pending_quote_);
}

QString Dashboard::quote_text() const {
    return quote_ ? quote_->text() : QString();
}

QStringList Dashboard::interaction_lines() const {
    return interaction_lines_;
}

// Grows while the ranking's parts run; the list is sure to be whole once complete() is true.
QStringList Dashboard::ranking_rows() const {
    return ranking_rows_;
}

// Compares the whole label exactly and gives null when no button has it, as for "只获取新内容" while
// harvest_new is not set.
QPushButton* Dashboard::button(const QString& label) const {
    for (QPushButton* candidate : buttons_) {
        if (candidate->text() == label) return candidate;
    }
    return nullptr;
}

}  // namespace kelpmoor::ui
