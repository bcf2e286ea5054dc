/*
 * Builds the answer bodies that depend on an argument, plus the fixed answer for an unknown
 * number. The functions keep no state: the caller passes in the turn, nickname or address that
 * decides the text.
 */
#include "service_texts.h"

#include <array>
#include <nlohmann/json.hpp>

namespace kelpmoor::sim::texts {
namespace {

struct Quote {
    const char* text;
    const char* from;
};

constexpr std::array<Quote, 4> kQuotes{{
    {"愿你出走半生，归来仍是少年。", "网络"},
    {"山有木兮木有枝，心悦君兮君不知。", "越人歌"},
    {"人生若只如初见，何事秋风悲画扇。", "木兰词"},
    {"我们都是阴沟里的虫子，但总还是得有人仰望星空。", "三体"},
}};

}  // namespace

std::string login_success(std::string_view completion_address, std::string_view nickname) {
    std::string body = "ptuiCB('0','0','";
    body += completion_address;
    body += "','0','登录成功！', '";
    body += nickname;
    body += "')";
    return body;
}

// The turn wraps around the table, so turn 5 gives index 1, id 1001 and the second quote. Id, uuid
// and text therefore stay together.
std::string quote_json(std::size_t turn) {
    const Quote& quote = kQuotes[turn % kQuotes.size()];
    // The ordered type keeps the fields as written here; plain nlohmann::json would sort them by
    // name.
    nlohmann::ordered_json answer = {
        {"id", 1000 + turn % kQuotes.size()},
        {"uuid", "5b0a2c1e-sim-" + std::to_string(turn % kQuotes.size())},
        {"hitokoto", quote.text},
        {"type", "d"},
        {"from", quote.from},
        {"from_who", nullptr},
        {"creator", "kelpmoor"},
    };
    return answer.dump();
}

std::string nickname_json(std::string_view nickname) {
    nlohmann::ordered_json answer = {
        {"code", 200},
        {"msg", "success"},
        {"data", {{"nickname", nickname}, {"avatar", ""}}},
    };
    return answer.dump();
}

std::string nickname_not_found_json() {
    // The 404 is part of the body; the nickname handler leaves the HTTP status alone.
    return R"({"code":404,"msg":"未找到该QQ号"})";
}

std::string announcement(std::string_view root) {
    std::string text =
        "# 公告\n"
        "\n"
        "欢迎使用 **Kelpmoor**！本程序用于备份你自己的 QQ 空间动态。\n"
        "\n"
        "- 扫码登录后自动获取全部动态，请耐心等待进度完成。\n"
        "- 所有数据只保存在本机的结果目录中。\n"
        "- 遇到问题请到[项目主页](";
    text += root;
    text +=
        "/kelpmoor/kelpmoor)反馈。\n"
        "\n"
        "> 当前为本地模拟服务，扫码后几秒内会自动确认登录。\n";
    return text;
}

}  // namespace kelpmoor::sim::texts
