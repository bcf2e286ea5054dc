// The desktop program: opens the window. "--demo" first starts the local simulator as a child
// process and points every service at it; its QR code confirms itself after a few polls.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/launch_options.h"
#include "app/main_window.h"
#include "app/qt_translations.h"
#include "app/termination_signals.h"
#include "gui/theme.h"
#include "session/demo_process.h"

// Arguments are settled before QApplication exists, since its constructor needs a display. Exit
// code 2 stands for refused arguments and for a demo that cannot start.
int main(int argc, char** argv) {
    using kelpmoor::ui::LaunchOptions;
    const LaunchOptions options =
        kelpmoor::ui::parse_launch_options(std::vector<std::string>(argv + 1, argv + argc));
    switch (options.action) {
        case LaunchOptions::Action::show_help:
            std::fputs(kelpmoor::ui::window_usage_text().c_str(), stdout);
            return 0;
        case LaunchOptions::Action::show_version:
            std::printf("%s\n", kelpmoor::ui::window_version_text().c_str());
            return 0;
        case LaunchOptions::Action::refuse:
            std::fprintf(stderr, "kelpmoor: %s\n使用 kelpmoor --help 查看用法。\n",
                         options.error.c_str());
            return 2;
        case LaunchOptions::Action::open_window:
            break;
    }
    QApplication app(argc, argv);
    // QSettings finds its storage by these names, so they are set before the window can read or
    // write a value.
    QApplication::setOrganizationName("Kelpmoor");
    QApplication::setApplicationName("Kelpmoor");
    QApplication::setApplicationVersion(kelpmoor::ui::kVersion);
    // The installed desktop entry's name, for the window's icon and the taskbar's progress.
    QApplication::setDesktopFileName("io.github.kelpmoor.Kelpmoor");
    const bool translated = kelpmoor::ui::install_qt_translations(app);
    // Declared before the window and therefore destroyed after it: the demo services last as long
    // as the window that uses them.
    std::optional<kelpmoor::DemoServices> demo;
    if (options.demo) {
        const auto program = kelpmoor::find_simulator_program();
        if (!program) {
            std::fputs(
                "演示模式需要模拟服务程序 qzone-sim，请先构建它（scripts/demo 会一并构建）。\n",
                stderr);
            return 2;
        }
        try {
            demo.emplace(*program, options.demo_items);
        } catch (const std::runtime_error& error) {
            std::fprintf(stderr, "演示服务无法启动：%s\n", error.what());
            return 2;
        }
    }
    // The theme is in place before the first widget of the window is made.
    kelpmoor::ui::apply_theme(app);
    kelpmoor::ui::MainWindow window;
    const kelpmoor::ui::TerminationSignals closing_signals(window);
    window.show();
    if (options.self_test) {
        // A zero timer fires once exec() is running; quit() called before that would have no
        // effect. The captured locals stay valid because exec() returns within this function.
        QTimer::singleShot(0, &app, [&] {
            std::printf("窗口已打开；Qt 中文翻译%s\n", translated ? "已加载" : "未找到");
            QApplication::quit();
        });
    }
    return QApplication::exec();
}
