#include "model/log.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace kelpmoor {
namespace {

std::mutex sink_mutex;
LogSink installed_sink;
std::atomic<bool> debug_enabled{false};
std::atomic<std::ostream*> trace_stream{&std::cout};

std::string now_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return buffer;
}

}  // namespace

LogSink set_log_sink(LogSink sink) {
    std::lock_guard lock(sink_mutex);
    std::swap(installed_sink, sink);
    return sink;
}

std::string log_colour(std::string_view level) {
    if (level == "SUCCESS") return "green";
    if (level == "ERROR") return "red";
    if (level == "DEBUG") return "yellow";
    return "blue";
}

bool is_debug() {
    return debug_enabled.load();
}
void set_debug(bool enabled) {
    debug_enabled.store(enabled);
}

void log(std::string_view message, std::string_view level) {
    const std::string now = now_stamp();
    LogRecord record{"[" + now + "] - [" + std::string(level) + "] " + std::string(message),
                     std::string(level), std::string(message), log_colour(level)};
    std::lock_guard lock(sink_mutex);
    if (debug_enabled.load()) {
        std::ofstream file("log.txt", std::ios::app | std::ios::binary);
        file << "[" << now << "] - " << message << "\n";
    }
    if (installed_sink) {
        installed_sink(record);
    } else {
        std::cerr << record.text << std::endl;
    }
}

void print_trace(const std::exception& error) {
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status), std::free);
    *trace_stream.load() << "Traceback: "
                         << (status == 0 && name ? name.get() : typeid(error).name()) << ": "
                         << error.what() << std::endl;
}

void set_trace_stream(std::ostream& stream) {
    trace_stream.store(&stream);
}

}  // namespace kelpmoor
