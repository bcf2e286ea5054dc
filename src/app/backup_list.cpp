/*
 * Turns the archives found on disk into a column of buttons, in the order given. Each label comes
 * from the archive's overview, or from its error text when no overview could be read. A click
 * emits open_requested with that archive's path, and opening it is left to whoever is connected.
 */
#include "app/backup_list.h"

#include <QLabel>
#include <QVBoxLayout>

#include "gui/theme.h"
#include "output/utf8_path.h"

namespace kelpmoor::ui {

std::string harvest_time_text(const HarvestRun& run) {
    if (run.ended) return time_text_seconds(*run.ended);
    if (run.started) return time_text_seconds(*run.started);
    return {};
}

// An "&" stays single in the returned line; the constructor doubles it, because a button would
// take a lone one as a shortcut mark.
QString backup_line(const FoundArchive& found) {
    if (!found.overview) {
        return QString::fromStdString(found.error);
    }
    const ArchiveOverview& overview = *found.overview;
    QStringList parts{QString::fromStdString(overview.account.uin)};
    if (overview.account.nickname) parts << QString::fromStdString(*overview.account.nickname);
    if (overview.last_harvest) {
        const HarvestRun& run = *overview.last_harvest;
        parts << QString::fromStdString(harvest_time_text(run) + " " + outcome_text(run));
    }
    parts << QStringLiteral("%1 条").arg(overview.item_count);
    return parts.join("  ");
}

BackupList::BackupList(const std::vector<FoundArchive>& archives, QWidget* parent)
    : QWidget(parent) {
    setObjectName("backup_list");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* title = new QLabel(QString::fromUtf8(kOpenBackupTitle), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(text_font(16, true));
    column->addWidget(title, 0, Qt::AlignHCenter);
    for (const FoundArchive& found : archives) {
        // A button's text is plain text: the nickname is the account's own.
        auto* button = new QPushButton(backup_line(found).replace('&', "&&"), this);
        button->setCursor(Qt::PointingHandCursor);
        // An archive without an overview stays visible with its error as the label, but cannot be
        // clicked.
        button->setEnabled(found.overview.has_value());
        // Copied into the handler, which runs long after the archives reference may have ended.
        const QString path = QString::fromStdString(path_text(found.path));
        connect(button, &QPushButton::clicked, this, [this, path] { emit open_requested(path); });
        column->addWidget(button, 0, Qt::AlignHCenter);
        // The list widget owns the buttons as their parent; these pointers are only for access.
        buttons_.push_back(button);
    }
}

}  // namespace kelpmoor::ui
