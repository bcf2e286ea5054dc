// The status line at the foot of the window: the newest log record, in its level's colour. While
// it lives it is the log sink; records from any thread reach it through the UI outbox. After an
// export it offers to open the written file's folder: a click on the line or on its "打开" link;
// when the result folder cannot be written, it offers to choose another.
#pragma once

#include <QLabel>
#include <functional>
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

    // Offers the folder of `path` until a record about another thing replaces the line.
    void offer_folder(const QString& path);
    QLabel* open_link() const { return open_link_; }
    void open_offered_folder();
    // Offers "选择文件夹" beside a record about the folder `path`, until a record about another
    // thing replaces the line.
    void offer_folder_choice(const QString& path, std::function<void()> choose);
    QLabel* choose_link() const { return choose_link_; }

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void show_record(const LogRecord& record);

    QString colour_name_;
    QString offered_path_;
    QLabel* open_link_ = nullptr;
    QString choice_path_;
    std::function<void()> choose_;
    QLabel* choose_link_ = nullptr;
    LogSink replaced_sink_;
};

}  // namespace kelpmoor::ui
