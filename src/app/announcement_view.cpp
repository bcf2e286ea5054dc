#include "app/announcement_view.h"

#include <QTextDocument>

namespace kelpmoor::ui {

AnnouncementView::AnnouncementView(QWidget* parent) : QTextBrowser(parent) {
    setObjectName("announcement");
    setOpenExternalLinks(true);
    setOpenLinks(true);
    setTextInteractionFlags(Qt::TextBrowserInteraction | Qt::TextSelectableByKeyboard);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
}

void AnnouncementView::set_announcement(const QString& markdown) {
    markdown_ = markdown;
    document()->setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
}

}  // namespace kelpmoor::ui
