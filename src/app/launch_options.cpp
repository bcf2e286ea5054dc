/*
 * Turns the command line into a LaunchOptions and holds the help and version texts. The parser
 * walks the arguments once and returns at the first one it cannot accept, so a refusal wins over
 * an earlier "--help". Rules that span several options are checked after the loop, which leaves
 * the order of the options free.
 */
#include "app/launch_options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "model/version.h"

namespace kelpmoor::ui {
namespace {

// The options QGuiApplication and QApplication read themselves.
constexpr std::array<std::string_view, 11> kQtOptionsWithValue{
    "-platform",    "-platformpluginpath", "-platformtheme", "-plugin",     "-qwindowgeometry",
    "-qwindowicon", "-qwindowtitle",       "-style",         "-stylesheet", "-display",
    "-geometry"};
// These take no value, so the argument after one of them is read as an option of its own.
constexpr std::array<std::string_view, 5> kQtFlags{"-reverse", "-widgetcount", "-nograb", "-dograb",
                                                   "-sync"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

LaunchOptions refused(std::string why) {
    LaunchOptions options;
    options.action = LaunchOptions::Action::refuse;
    options.error = std::move(why);
    return options;
}

}  // namespace

LaunchOptions parse_launch_options(const std::vector<std::string>& arguments) {
    LaunchOptions options;
    bool help = false;
    bool version = false;
    bool demo_items_given = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::string value;
        bool has_value = false;
        // Only names with two dashes are split: "--demo-items=50" gives the name "--demo-items"
        // and the value "50".
        if (const std::size_t equals = name.find('=');
            name.starts_with("--") && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
            has_value = true;
        }
        if (name == "--demo-items") {
            if (!has_value) {
                if (i + 1 == arguments.size()) return refused("选项 --demo-items 需要一个值");
                value = arguments[++i];
            }
            std::size_t items = 0;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), items);
            // The whole text must be a number: "12x" stops at the x, an empty value and "-1" give
            // an error, and 1000001 is over the limit.
            if (error != std::errc() || end != value.data() + value.size() || items > 1'000'000) {
                return refused("--demo-items 需要 0 到 1000000 之间的整数");
            }
            options.demo_items = items;
            demo_items_given = true;
            continue;
        }
        if (has_value) return refused("选项 " + name + " 不接受值");
        if (name == "--help" || name == "-h") {
            help = true;
        } else if (name == "--version") {
            version = true;
        } else if (name == "--demo") {
            options.demo = true;
        } else if (name == "--self-test") {
            options.self_test = true;
        } else if (contains(kQtOptionsWithValue, name)) {
            if (i + 1 == arguments.size()) return refused("选项 " + name + " 需要一个值");
            // Steps over the value unread, so in "-style --help" the second word is a style name
            // and not a request for help.
            ++i;
        } else if (contains(kQtFlags, name)) {
            continue;
        } else if (name.starts_with("-")) {
            return refused("未知选项 " + name);
        } else {
            return refused("多余的参数 " + name);
        }
    }
    if (demo_items_given && !options.demo) return refused("--demo-items 只能与 --demo 一起使用");
    // Help wins when both were given.
    if (help) {
        options.action = LaunchOptions::Action::show_help;
    } else if (version) {
        options.action = LaunchOptions::Action::show_version;
    }
    return options;
}

std::string window_usage_text() {
    // The default of 300 and the exit codes repeat LaunchOptions and main(); change them together.
    return R"(用法: kelpmoor [选项]

打开 Kelpmoor 窗口：用手机 QQ 扫码登录，下载并整理整个 QQ 空间的消息记录。
没有图形界面时请使用 kelpmoor-cli。

选项:
  --demo            离线演示：启动随程序安装的模拟服务，二维码几秒后自动确认
  --demo-items N    演示的消息条数（默认 300）
  --self-test       打开窗口后立即退出，并报告 Qt 中文翻译是否已加载（检查安装用）
  --help, -h        显示本说明
  --version         显示版本

Qt 自己的选项（如 -platform offscreen、-style NAME）照常可用。

退出码:
  0    正常结束
  2    用法错误（未知选项），或演示服务无法启动
)";
}

std::string window_version_text() {
    // Joined by the compiler, so KELPMOOR_VERSION has to be a string literal.
    return "kelpmoor " KELPMOOR_VERSION;
}

}  // namespace kelpmoor::ui
