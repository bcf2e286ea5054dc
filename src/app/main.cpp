// The desktop program: opens the window. "--demo" first starts the local simulator as a child
// process and points every service at it; its QR code confirms itself after a few polls.
#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "app/main_window.h"
#include "gui/theme.h"
#include "session/demo_process.h"

namespace {

constexpr std::size_t kDemoItems = 300;

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Kelpmoor");
    QApplication::setApplicationName("Kelpmoor");
    QApplication::setApplicationVersion(kelpmoor::ui::kVersion);
    std::optional<kelpmoor::DemoServices> demo;
    if (QApplication::arguments().contains("--demo")) {
        const auto program = kelpmoor::find_simulator_program();
        if (!program) {
            std::fputs(
                "演示模式需要模拟服务程序 qzone-sim，请先构建它（scripts/demo 会一并构建）。\n",
                stderr);
            return 2;
        }
        try {
            demo.emplace(*program, kDemoItems);
        } catch (const std::runtime_error& error) {
            std::fprintf(stderr, "演示服务无法启动：%s\n", error.what());
            return 2;
        }
    }
    kelpmoor::ui::apply_theme(app);
    kelpmoor::ui::MainWindow window;
    window.show();
    return QApplication::exec();
}
