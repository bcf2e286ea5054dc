// The desktop program: opens the window. "--demo" runs it against the local simulator that
// KELPMOOR_SERVICE_ROOT names (scripts/sim starts one and prints its address).
#include <QApplication>
#include <QStringList>
#include <cstdio>

#include "app/main_window.h"
#include "app/theme.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Kelpmoor");
    QApplication::setApplicationName("Kelpmoor");
    QApplication::setApplicationVersion(kelpmoor::ui::kVersion);
    if (QApplication::arguments().contains("--demo") &&
        qEnvironmentVariableIsEmpty("KELPMOOR_SERVICE_ROOT")) {
        std::fputs(
            "演示模式需要本机的模拟服务：先运行 scripts/sim，再把它打印的地址设为 "
            "KELPMOOR_SERVICE_ROOT。\n",
            stderr);
        return 2;
    }
    kelpmoor::ui::apply_theme(app);
    kelpmoor::ui::MainWindow window;
    window.show();
    return QApplication::exec();
}
