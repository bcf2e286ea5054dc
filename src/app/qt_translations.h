// Qt's own texts (standard buttons, file dialogs, context menus) in Simplified Chinese, the
// language of the rest of the window.
#pragma once

class QCoreApplication;

namespace kelpmoor::ui {

// Installs Qt's zh_CN catalogue from the translations folder of the Qt in use (Debian ships
// it in qt6-translations-l10n; a Windows or macOS deployment copies it beside the program).
// False when the catalogue is not there: Qt's texts then stay English.
bool install_qt_translations(QCoreApplication& app);

}  // namespace kelpmoor::ui
