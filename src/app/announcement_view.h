// The announcement at start: GitHub-flavoured Markdown, selectable, its web links opened in the
// system browser. It shows a blank page until the text arrives from its worker. The document
// loads nothing: no local file and no remote address, whatever the text names.
#pragma once

#include <QTextBrowser>

namespace kelpmoor::ui {

class AnnouncementView : public QTextBrowser {
    Q_OBJECT
  public:
    explicit AnnouncementView(QWidget* parent = nullptr);

    void set_announcement(const QString& markdown);
    QString announcement() const { return markdown_; }

    // What the document gets for every resource it asks for: an empty picture for an image, an
    // empty text for anything else.
    QVariant loadResource(int type, const QUrl& name) override;

  private:
    QString markdown_;
};

}  // namespace kelpmoor::ui
