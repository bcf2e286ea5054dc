// Reads arbitrary nickname and quote answers: a nickname is a non-empty text or a clear failure,
// and a quote is a pair of texts or none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

#include "service/side_services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);

    const nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
    try {
        if (kelpmoor::nickname_from(answer).empty()) std::abort();
    } catch (const std::runtime_error&) {
    }

    if (const auto quote = kelpmoor::quote_from_answer(200, body)) {
        if (!answer.is_object()) std::abort();
    }
    if (kelpmoor::quote_from_answer(404, body)) std::abort();
    return 0;
}
