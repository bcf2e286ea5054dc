// The desktop program: opens the window; "--demo" runs it against the local simulator.
#include <QApplication>

#include "app/main_window.h"
#include "app/theme.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Kelpmoor");
    QApplication::setApplicationName("Kelpmoor");
    QApplication::setApplicationVersion(kelpmoor::ui::kVersion);
    kelpmoor::ui::apply_theme(app);
    kelpmoor::ui::MainWindow window;
    window.show();
    return QApplication::exec();
}
