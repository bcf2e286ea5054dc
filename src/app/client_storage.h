// The window's persistent key-value storage (QSettings): the harvest's message count per account.
#pragma once

#include <QString>
#include <QVariant>

namespace kelpmoor::ui {

void store_client_value(const QString& key, const QVariant& value);
QVariant client_value(const QString& key);

}  // namespace kelpmoor::ui
