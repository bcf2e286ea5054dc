// The announcement at start: GitHub-flavoured Markdown, selectable, its links opened in the
// system browser. It shows a blank page until the text arrives from its worker.
#pragma once

#include <QTextBrowser>

namespace kelpmoor::ui {

class AnnouncementView : public QTextBrowser {
    Q_OBJECT
  public:
    explicit AnnouncementView(QWidget* parent = nullptr);

    void set_announcement(const QString& markdown);
    QString announcement() const { return markdown_; }

  private:
    QString markdown_;
};

}  // namespace kelpmoor::ui
