#include "model/date_time.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kelpmoor {

DateTime local_now() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    const auto micros = duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000;
    return DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,           local.tm_hour,
                    local.tm_min,         local.tm_sec,     static_cast<int>(micros)};
}

std::string time_text_seconds(const DateTime& t) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return buffer;
}

std::string time_text(const std::optional<DateTime>& time) {
    if (!time) return "None";
    std::string text = time_text_seconds(*time);
    if (time->microsecond != 0) {
        char fraction[16];
        std::snprintf(fraction, sizeof fraction, ".%06d", time->microsecond);
        text += fraction;
    }
    return text;
}

}  // namespace kelpmoor
