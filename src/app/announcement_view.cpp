#include "app/announcement_view.h"

#include <QDesktopServices>
#include <QImage>
#include <QTextDocument>

namespace kelpmoor::ui {

AnnouncementView::AnnouncementView(QWidget* parent) : QTextBrowser(parent) {
    setObjectName("announcement");
    // A link is never followed inside the view: a web address goes to the browser, anything
    // else (a file, a relative name) does nothing.
    setOpenExternalLinks(false);
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        if (url.scheme() == "http" || url.scheme() == "https") QDesktopServices::openUrl(url);
    });
    setTextInteractionFlags(Qt::TextBrowserInteraction | Qt::TextSelectableByKeyboard);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
}

void AnnouncementView::set_announcement(const QString& markdown) {
    markdown_ = markdown;
    document()->setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
}

QVariant AnnouncementView::loadResource(int type, const QUrl&) {
    // Never an empty answer: the document would then read the name as a file itself.
    if (type == QTextDocument::ImageResource) {
        QImage blank(1, 1, QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::transparent);
        return blank;
    }
    return QString(" ");
}

}  // namespace kelpmoor::ui
