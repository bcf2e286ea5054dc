// Reads arbitrary QR poll answers: a status is one of the five texts, and a signature found in
// the answer can neither end its value in the completion address nor add another pair to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "model/utf8.h"
#include "service/qr_login.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body =
        kelpmoor::valid_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
    if (const auto status = kelpmoor::status_text_for(body)) {
        check(status->rfind("二维码状态：", 0) == 0);
    }
    const auto signature = kelpmoor::login_signature(body);
    if (!signature) return 0;
    check(signature->find_first_of("&\n") == std::string::npos);
    const std::string address = kelpmoor::completion_address("o0012345", *signature);
    const auto value = address.find("&ptsigx=") + 8;
    const auto end = address.find("&s_url=", value);
    check(end != std::string::npos);
    check(address.substr(value, end - value).find_first_of("&=#? \n") == std::string::npos);
    return 0;
}
