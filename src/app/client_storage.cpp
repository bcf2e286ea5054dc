/*
 * Keeps single values under a key, with a QSettings of its own for each call; an absent key reads
 * as an invalid QVariant.
 */
#include "app/client_storage.h"

#include <QSettings>

namespace kelpmoor::ui {

void store_client_value(const QString& key, const QVariant& value) {
    QSettings settings;
    settings.setValue(key, value);
}

QVariant client_value(const QString& key) {
    QSettings settings;
    return settings.value(key);
}

}  // namespace kelpmoor::ui
