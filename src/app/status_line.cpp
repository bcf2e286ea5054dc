#include "app/status_line.h"

#include <QPointer>

#include "gui/theme.h"

namespace kelpmoor::ui {

StatusLine::StatusLine(std::shared_ptr<UiOutbox> outbox, QWidget* parent) : QLabel(parent) {
    setObjectName("log_list");
    setFont(text_font(12));
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A new message must not make the whole window lay itself out again.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    colour_name_ = "blue";
    set_text_colour(this, named_colour("blue"));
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
    setText(QString::fromStdString(record.text));
    colour_name_ = QString::fromStdString(record.colour);
    set_text_colour(this, named_colour(record.colour));
}

}  // namespace kelpmoor::ui
