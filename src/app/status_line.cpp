/*
 * Shows log records in a label and keeps up to two offers beside them, one to open a folder and
 * one to choose another. The constructor installs a sink that posts each record to the outbox, and
 * show_record then displays it. Each offer is tied to a path: show_record withdraws it as soon as
 * a record's text no longer contains that path. The destructor puts the earlier sink back.
 */
#include "app/status_line.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QUrl>

#include "gui/theme.h"

namespace kelpmoor::ui {

StatusLine::StatusLine(std::shared_ptr<UiOutbox> outbox, QWidget* parent) : QLabel(parent) {
    setObjectName("log_list");
    setFont(text_font(12));
    // Messages are shown literally, so a "<" in a path or an error text is not read as markup.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A new message must not make the whole window lay itself out again.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    colour_name_ = "blue";
    set_text_colour(this, named_colour("blue"));
    open_link_ = new QLabel("<a href=\"open\">打开</a>", this);
    open_link_->setObjectName("open_folder_link");
    open_link_->setFont(text_font(12));
    open_link_->setToolTip("打开文件所在的文件夹");
    open_link_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    open_link_->hide();
    connect(open_link_, &QLabel::linkActivated, this, &StatusLine::open_offered_folder);
    choose_link_ = new QLabel("<a href=\"choose\">选择文件夹</a>", this);
    choose_link_->setObjectName("choose_folder_link");
    choose_link_->setFont(text_font(12));
    choose_link_->setToolTip("选择另一个文件夹保存结果");
    choose_link_->setTextInteractionFlags(Qt::LinksAccessibleByMouse |
                                          Qt::LinksAccessibleByKeyboard);
    choose_link_->hide();
    connect(choose_link_, &QLabel::linkActivated, this, [this] {
        if (choose_) choose_();
    });
    // The layout lies on the label itself; the stretch pushes both links to the right end of the
    // line.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(open_link_);
    row->addWidget(choose_link_);
    // A posted record can run after the line is destroyed; the guarded pointer then makes it do
    // nothing.
    QPointer<StatusLine> line(this);
    replaced_sink_ = set_log_sink([outbox = std::move(outbox), line](const LogRecord& record) {
        outbox->post("log", [line, record] {
            if (line) line->show_record(record);
        });
    });
}

StatusLine::~StatusLine() {
    set_log_sink(std::move(replaced_sink_));
}

void StatusLine::show_record(const LogRecord& record) {
    const QString text = QString::fromStdString(record.text);
    // With "/r/a.json" offered, a record naming "/r/a.json" keeps the link and "login ok" removes
    // it. So a record about the path may also arrive after the offer was made.
    if (!offered_path_.isEmpty() && !text.contains(offered_path_)) {
        offered_path_.clear();
        open_link_->hide();
        unsetCursor();
        setToolTip({});
    }
    if (!choice_path_.isEmpty() && !text.contains(choice_path_)) {
        choice_path_.clear();
        choose_ = nullptr;
        choose_link_->hide();
    }
    setText(text);
    colour_name_ = QString::fromStdString(record.colour);
    set_text_colour(this, named_colour(record.colour));
}

void StatusLine::offer_folder(const QString& path) {
    if (path.isEmpty()) return;
    offered_path_ = path;
    open_link_->show();
    setCursor(Qt::PointingHandCursor);
    setToolTip("点击打开文件所在的文件夹");
}

void StatusLine::offer_folder_choice(const QString& path, std::function<void()> choose) {
    choice_path_ = path;
    choose_ = std::move(choose);
    choose_link_->show();
}

void StatusLine::open_offered_folder() {
    if (offered_path_.isEmpty()) return;
    // Opens the parent of the offered path: "/r/out/a.json" opens "/r/out".
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(offered_path_).absolutePath()));
}

void StatusLine::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // Dragging to select text also ends in a release, so a selection suppresses the opening.
    // Without an offer the click does nothing.
    if (event->button() == Qt::LeftButton && !hasSelectedText()) open_offered_folder();
}

}  // namespace kelpmoor::ui
