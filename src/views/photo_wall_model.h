// The photo wall's cells: every message with a usable picture address, in the store's order.
#pragma once

#include <QAbstractListModel>
#include <vector>

#include "model/records.h"

namespace kelpmoor {

class PhotoWallModel : public QAbstractListModel {
    Q_OBJECT
  public:
    enum Role { UrlRole = Qt::UserRole + 1, TimeTextRole };

    explicit PhotoWallModel(const std::vector<MessagePtr>& all_messages, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const MessagePtr& message(int row) const { return messages_[static_cast<std::size_t>(row)]; }

  private:
    std::vector<MessagePtr> messages_;
};

}  // namespace kelpmoor
