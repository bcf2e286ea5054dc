// The window program's arguments: read before any window or display is touched, so that
// "--help", "--version" and a refused option answer on a machine without a display.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kelpmoor::ui {

struct LaunchOptions {
    enum class Action { open_window, show_help, show_version, refuse };
    Action action = Action::open_window;
    std::string error;  // why the arguments were refused, for standard error
    bool demo = false;
    std::size_t demo_items = 300;
    // Open the window, let the event loop start once, report and end: a check that an
    // installation starts.
    bool self_test = false;
};

// `arguments` without the program's name. Qt's own options ("-platform offscreen", "-style X"
// and the like) pass through for QApplication to read.
LaunchOptions parse_launch_options(const std::vector<std::string>& arguments);

std::string window_usage_text();
std::string window_version_text();

}  // namespace kelpmoor::ui
