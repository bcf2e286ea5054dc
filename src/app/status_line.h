// The status line at the foot of the window: the newest log record, in its level's colour. While
// it lives it is the log sink; records from any thread reach it through the UI outbox.
#pragma once

#include <QLabel>
#include <memory>

#include "gui/ui_outbox.h"
#include "model/log.h"

namespace kelpmoor::ui {

class StatusLine : public QLabel {
    Q_OBJECT
  public:
    StatusLine(std::shared_ptr<UiOutbox> outbox, QWidget* parent = nullptr);
    ~StatusLine() override;

    // The colour name of the record shown ("blue" at start).
    QString colour_name() const { return colour_name_; }

  private:
    void show_record(const LogRecord& record);

    QString colour_name_;
    LogSink replaced_sink_;
};

}  // namespace kelpmoor::ui
