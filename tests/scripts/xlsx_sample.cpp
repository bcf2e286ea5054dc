// Writes the sample workbooks that xlsx_readback.py reads back: a list of messages, a list of
// users and an empty list, each through the XLSX export.
#include <filesystem>
#include <iostream>
#include <string>

#include "output/exports.h"
#include "service/service_addresses.h"

using namespace kelpmoor;

namespace {

// Each message carries values that a workbook can easily spoil: text that looks like a formula or
// a number, absent fields, text beyond a cell's limit and bytes that XML cannot hold as they are.
std::vector<MessagePtr> sample_messages() {
    auto xiaoming = std::make_shared<User>("10001", "小明");
    auto nameless = std::make_shared<User>("20002", std::nullopt);

    auto formula = std::make_shared<Message>();
    formula->user = xiaoming;
    formula->time = DateTime{2024, 3, 5, 21, 7, 9, 5};
    formula->content = "=1+1";
    formula->images = "http://127.0.0.1/p.jpg?a=1&b=2";
    formula->comment = std::make_shared<Comment>(Comment{xiaoming, std::nullopt, "好！😀"});

    // No author and no time are set here, and the content keeps its leading zeros only if it is
    // written as text.
    auto digits = std::make_shared<Message>();
    digits->content = "00123";
    digits->images = "no-scheme.jpg";

    auto long_text = std::make_shared<Message>();
    long_text->user = nameless;
    long_text->time = DateTime{2023, 1, 2, 3, 4, 5, 0};
    // Excel allows 32767 characters in a cell, so 40000 go past the limit.
    long_text->content = std::string(40000, 'x');

    auto broken = std::make_shared<Message>();
    broken->user = xiaoming;
    broken->time = DateTime{2022, 12, 31, 23, 59, 59, 0};
    // The byte 0xff is not valid UTF-8 anywhere. The literal is split because the hex escape would
    // otherwise take the following b as another digit.
    broken->content =
        "a\xff"
        "b <&> \"q\"\nline";

    return {formula, digits, long_text, broken};
}

std::vector<UserPtr> sample_users() {
    return {std::make_shared<User>("10001", "小明"), std::make_shared<User>("00123", "=SUM(A1)"),
            std::make_shared<User>("20002", std::nullopt)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: xlsx_sample <directory>\n";
        return 2;
    }
    const std::string directory = argv[1];
    // Whatever the directory held is deleted, so the argument must name a folder kept for this
    // output.
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    set_service_root("http://127.0.0.1:18080");
    // The first export that fails ends the chain, and the exit code is then 1.
    const bool written = export_excel(sample_messages(), "messages", "10001", directory) &&
                         export_excel(sample_users(), "users", "10001", directory) &&
                         export_excel(std::vector<MessagePtr>{}, "empty", "10001", directory);
    return written ? 0 : 1;
}
