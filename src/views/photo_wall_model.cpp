/*
 * Filters the messages once, on construction, and serves the kept ones as rows; messages added to
 * the source list later do not appear.
 */
#include "views/photo_wall_model.h"

#include "model/date_time.h"

namespace kelpmoor {

PhotoWallModel::PhotoWallModel(const std::vector<MessagePtr>& all_messages, QObject* parent)
    : QAbstractListModel(parent) {
    for (const MessagePtr& message : all_messages) {
        // Null entries are dropped too. data() relies on this filter when it dereferences the
        // record and its picture address.
        if (message && has_usable_image(*message)) messages_.push_back(message);
    }
}

int PhotoWallModel::rowCount(const QModelIndex& parent) const {
    // Items of a flat list have no children, so a valid parent gets 0.
    return parent.isValid() ? 0 : static_cast<int>(messages_.size());
}

QVariant PhotoWallModel::data(const QModelIndex& index, int role) const {
    // Turns away invalid, out of range and child indexes, since message() does not check the row.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const Message& record = *message(index.row());
    switch (role) {
        case Qt::ToolTipRole:
            return QStringLiteral("显示操作");
        case UrlRole:
            return QString::fromStdString(*record.images);
        case TimeTextRole:
        case Qt::AccessibleTextRole:
            return QString::fromStdString(time_text(record.time));
        default:
            return {};
    }
}

}  // namespace kelpmoor
