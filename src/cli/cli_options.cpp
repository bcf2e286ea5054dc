/*
 * Turns the argument list into CliOptions or into one message for the user, and holds the help
 * text. parse_cli_options first goes through the arguments, setting options as they come and
 * collecting the bare words and the option names. The checks that depend on the command follow
 * after that loop, because the command may stand behind the options. The first problem found ends
 * the parsing, and then no options are returned at all.
 */
#include "cli/cli_options.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>

namespace kelpmoor::cli {
namespace {

std::optional<long long> whole_number(std::string_view text, long long low, long long high) {
    long long value = 0;
    // from_chars accepts neither a leading space nor a plus sign, and it reports empty text and
    // overflow as errors. Comparing `end` with the end of the text also turns down "12x", where 12
    // is read but a character is left over. Both bounds are themselves allowed values.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value < low || value > high) return std::nullopt;
    return value;
}

// Names are compared exactly, so "JSON" is unknown.
std::optional<ExportFormat> format_named(std::string_view name) {
    if (name == "json") return ExportFormat::json;
    if (name == "md" || name == "markdown") return ExportFormat::markdown;
    if (name == "xlsx") return ExportFormat::xlsx;
    if (name == "html") return ExportFormat::html;
    return std::nullopt;
}

}  // namespace

// For "json,md,json" the loop adds json and markdown and skips the repeat. One unknown name
// discards the formats gathered before it.
std::optional<std::vector<ExportFormat>> parse_formats(const std::string& list) {
    std::vector<ExportFormat> formats;
    std::string_view rest = list;
    while (true) {
        const std::size_t comma = rest.find(',');
        // Without a further comma `comma` is npos, and substr then takes all that is left as the
        // last name.
        const auto format = format_named(rest.substr(0, comma));
        if (!format) return std::nullopt;
        if (std::find(formats.begin(), formats.end(), *format) == formats.end()) {
            formats.push_back(*format);
        }
        if (comma == std::string_view::npos) break;
        // A trailing comma leaves an empty rest, so "json," goes round once more and fails on the
        // empty name.
        rest.remove_prefix(comma + 1);
    }
    return formats;
}

std::optional<CliCommand> archive_command(std::string_view name) {
    if (name == "list") return CliCommand::archive_list;
    if (name == "export") return CliCommand::archive_export;
    if (name == "stats") return CliCommand::archive_stats;
    if (name == "search") return CliCommand::archive_search;
    return std::nullopt;
}

// The options that only a harvest after a login takes, and those only an archive command takes.
bool harvest_only(std::string_view name) {
    // --account and --formats are absent because parse_cli_options has separate checks for them;
    // --out and --quiet serve both kinds of command.
    return name == "--demo" || name == "--demo-items" || name == "--poll-interval-ms" ||
           name == "--login-timeout" || name == "--pictures" || name == "--new-only";
}

ParsedOptions parse_cli_options(const std::vector<std::string>& arguments) {
    CliOptions options;
    // demo_items starts out as 300, so its value alone can't tell whether --demo-items was given.
    bool demo_items_given = false;
    std::vector<std::string> positional;
    std::vector<std::string> named;  // the options given, by name
    const auto fail = [](std::string message) {
        return ParsedOptions{std::nullopt, std::move(message)};
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> value;
        // Only long options are split, and at the first equals sign: "--out=a=b" gives the name
        // --out and the value "a=b", while "-q=1" stays whole and is refused as unknown.
        if (const std::size_t equals = name.find('=');
            name.starts_with("--") && equals != name.npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        // A lone "-" counts as an option and is refused further down, whereas an empty argument is
        // a bare word.
        if (!name.starts_with("-")) {
            positional.push_back(name);
            continue;
        }
        named.push_back(name);
        const bool takes_value = name == "--out" || name == "--formats" || name == "--demo-items" ||
                                 name == "--poll-interval-ms" || name == "--login-timeout" ||
                                 name == "--account";
        // The next argument becomes the value whatever it looks like, so "--out -x" names a
        // directory "-x". The increment keeps the loop from reading it a second time as an option.
        if (takes_value && !value) {
            if (i + 1 == arguments.size()) return fail("选项 " + name + " 需要一个值");
            value = arguments[++i];
        } else if (!takes_value && value) {
            return fail("选项 " + name + " 不接受值");
        }

        // Help and version only set a flag. Parsing goes on, so a wrong argument elsewhere still
        // yields an error instead of options.
        if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--version") {
            options.version = true;
        } else if (name == "--quiet" || name == "-q") {
            options.quiet = true;
        } else if (name == "--demo") {
            options.demo = true;
        } else if (name == "--pictures") {
            options.pictures = true;
        } else if (name == "--new-only") {
            options.new_only = true;
        } else if (name == "--out") {
            // "--out=" carries a value that is present but empty, so the check for a missing value
            // lets it through to here.
            if (value->empty()) return fail("--out 需要一个目录");
            options.out_dir = *value;
        } else if (name == "--formats") {
            auto formats = parse_formats(*value);
            if (!formats) {
                return fail("未知的导出格式列表 \"" + *value + "\"（可选 json, md, xlsx, html）");
            }
            // Replaces the whole list, defaults included; when --formats is given twice, the last
            // one counts.
            options.formats = std::move(*formats);
        } else if (name == "--demo-items") {
            const auto items = whole_number(*value, 0, 1'000'000);
            if (!items) return fail("--demo-items 需要 0 到 1000000 之间的整数");
            options.demo_items = static_cast<std::size_t>(*items);
            demo_items_given = true;
        } else if (name == "--poll-interval-ms") {
            const auto interval = whole_number(*value, 1, 60'000);
            if (!interval) return fail("--poll-interval-ms 需要 1 到 60000 之间的整数");
            options.poll_interval = std::chrono::milliseconds(*interval);
        } else if (name == "--login-timeout") {
            const auto seconds = whole_number(*value, 1, 3600);
            if (!seconds) return fail("--login-timeout 需要 1 到 3600 之间的整数（秒）");
            options.login_timeout = std::chrono::seconds(*seconds);
        } else if (name == "--account") {
            // all_of is true for an empty range, hence the separate test. The number stays text
            // because choose_archive compares it with an archive's uin and with the start of a
            // file name.
            if (value->empty() || !std::all_of(value->begin(), value->end(),
                                               [](char c) { return c >= '0' && c <= '9'; })) {
                return fail("--account 需要一个 QQ 号");
            }
            options.account = *value;
        } else {
            return fail("未知选项 " + name);
        }
    }
    if (!positional.empty()) {
        if (positional[0] != "archive") return fail("多余的参数 " + positional[0]);
        if (positional.size() == 1)
            return fail("archive 需要一个命令：list、stats、export 或 search");
        const auto command = archive_command(positional[1]);
        if (!command) return fail("未知的 archive 命令 " + positional[1]);
        options.command = *command;
        if (*command == CliCommand::archive_search) {
            // At least two bare words are present by now, so begin() + 2 is no further than end();
            // an empty range means that no search words were given.
            options.search_words.assign(positional.begin() + 2, positional.end());
            if (options.search_words.empty()) return fail("archive search 需要要搜索的词语");
        } else if (positional.size() > 2) {
            return fail("多余的参数 " + positional[2]);
        }
    }
    // Needs the final command: in "--demo archive list" the option comes first. Going by the names
    // given, not by the values, also catches an option that was set to its default.
    for (const std::string& name : named) {
        const bool archive = options.command != CliCommand::harvest;
        if (archive && harvest_only(name)) return fail("选项 " + name + " 不能用于 archive 命令");
        if (!archive && name == "--account") return fail("选项 --account 只能用于 archive 命令");
        if (name == "--formats" && archive && options.command != CliCommand::archive_export) {
            return fail("选项 --formats 只能用于获取或 archive export");
        }
    }
    // An option that only shapes another one is refused alone rather than silently ignored:
    // without --demo the run would talk to the real service.
    if (demo_items_given && !options.demo) return fail("--demo-items 只能与 --demo 一起使用");
    return ParsedOptions{options, {}};
}

std::string usage_text() {
    return R"(用法: kelpmoor-cli [选项]
      kelpmoor-cli archive list|stats|export|search 词语… [选项]

用手机 QQ 扫描终端里的二维码登录，下载整个 QQ 空间的消息记录，分类后写入结果目录，
并显示汇总。结果目录中的本地备份 {QQ号}_archive.sqlite（只有本人可读）
不用登录也能查看、导出和搜索。

选项:
  --out DIR              把结果写入 DIR（不存在时连同上级目录一起创建）；
                         默认写入当前目录下以 QQ 号命名的目录
  --formats LIST         导出格式，逗号分隔：json,md,xlsx,html（默认全部）；
                         好友列表没有 HTML
  --new-only             只获取新内容：从最新的消息读起，读到一整页都已在本地备份
                         中时停止；新内容并入本地备份，结果文件按整个备份写出
  --pictures             获取后把全部图片（配图和头像）保存到结果目录的 pictures
                         目录，已保存的不再下载；并写出不需要网络的离线网页
                         （*_data.offline.html）
  --quiet, -q            只显示二维码、错误和最后的汇总
  --demo                 离线演示：启动本程序旁的模拟服务程序 qzone-sim，
                         二维码几秒后自动确认
  --demo-items N         演示的消息条数（默认 300；只与 --demo 一起使用）
  --poll-interval-ms MS  两次查询二维码状态之间的间隔（默认 2000）
  --login-timeout S      最多等待扫码的秒数（默认 300）
  --help, -h             显示本说明
  --version              显示版本

本地备份（不需要登录）:
  archive list           列出结果目录（--out DIR，默认同获取时）及其子目录中的本地备份
  archive stats          一个本地备份的汇总和每次获取的记录
  archive export         从本地备份写出与获取时相同的结果文件（可用 --formats）
  archive search 词语…   搜索内容和评论，最新的在前，匹配处标出；多个词语须同时出现
  --account QQ           目录中有多个本地备份时，选择这个 QQ 号的

退出码:
  0    完成
  2    用法错误（未知选项或格式）
  3    登录失败（二维码失效、被拒绝、超时或登录后的用户信息获取失败；
       演示模式下模拟服务无法启动）
  4    获取消息失败
  5    写入结果失败（结果目录或导出文件）
  6    结果已写入，但内容不完整（部分页面获取失败或登录已失效，
       或有图片未能保存）
  7    本地备份无法使用（找不到、已损坏、正被使用或由更新版本写入）；
       获取时本地备份无法写入（结果文件已按获取的内容写出）
  130  被 Ctrl-C 中断（终止信号或关闭终端也一样）

登录凭据只保存在内存中，不会显示，也不会写入任何文件。
)";
}

}  // namespace kelpmoor::cli
