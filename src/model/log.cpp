/*
 * Builds each message into one record and hands it to the installed sink, or to standard error
 * when there is none; in debug mode a line is appended to "log.txt" first. The sink sits behind a
 * mutex held just long enough to copy or swap a shared pointer. The debug flag and the trace
 * stream are atomics, so they can be changed while other threads log.
 */
#include "model/log.h"

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <utility>

#include "model/date_time.h"

namespace kelpmoor {
namespace {

std::mutex sink_mutex;  // guards the pointer only; a sink runs outside it
std::shared_ptr<const LogSink> installed_sink;
std::mutex debug_file_mutex;  // keeps each record of "log.txt" whole
std::atomic<bool> debug_enabled{false};
std::atomic<std::ostream*> trace_stream{&std::cout};

// The returned copy shares ownership, so a sink replaced during a call lives until that call ends.
std::shared_ptr<const LogSink> current_sink() {
    std::lock_guard lock(sink_mutex);
    return installed_sink;
}

// The error's type as the source names it. Compilers of the Itanium ABI (GCC, Clang, MinGW) give
// a mangled name that their runtime turns back; MSVC's name is readable as it is.
std::string type_name(const std::exception& error) {
#if __has_include(<cxxabi.h>)
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free as the deleter.
    const std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status), std::free);
    if (status == 0 && name) return name.get();
#endif
    return typeid(error).name();
}

std::string now_stamp() {
    return time_text_seconds(local_now());
}

}  // namespace

LogSink set_log_sink(LogSink sink) {
    // An empty function becomes a null pointer, which log() takes as no sink.
    auto replacement = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
    // Declared outside the locked block, so that the old sink is copied and destroyed after the
    // mutex is released.
    std::shared_ptr<const LogSink> replaced;
    {
        std::lock_guard lock(sink_mutex);
        replaced = std::exchange(installed_sink, std::move(replacement));
    }
    // Copied, not moved: a log() call on another thread may still be running it.
    return replaced ? *replaced : LogSink{};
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
    // Taken once, so that the file and the record show the same time.
    const std::string now = now_stamp();
    LogRecord record{"[" + now + "] - [" + std::string(level) + "] " + std::string(message),
                     std::string(level), std::string(message), log_colour(level)};
    if (debug_enabled.load()) {
        // Released before the sink runs; a sink that logs again would otherwise deadlock here.
        std::lock_guard lock(debug_file_mutex);
        std::ofstream file("log.txt", std::ios::app | std::ios::binary);
        file << "[" << now << "] - " << message << "\n";
    }
    if (const auto sink = current_sink()) {
        (*sink)(record);
    } else {
        std::cerr << record.text << std::endl;
    }
}

void print_trace(const std::exception& error) {
    *trace_stream.load() << "Traceback: " << type_name(error) << ": " << error.what() << std::endl;
}

void set_trace_stream(std::ostream& stream) {
    trace_stream.store(&stream);
}

}  // namespace kelpmoor
