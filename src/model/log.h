// The status line's messages: time-stamped, level-tagged, coloured, handed to one installed sink.
#pragma once

#include <exception>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace kelpmoor {

struct LogRecord {
    std::string text;     // "[YYYY-MM-DD HH:MM:SS] - [LEVEL] message"
    std::string level;    // the level text, unchanged
    std::string message;  // the message alone
    std::string colour;   // "green", "red", "yellow" or "blue"
};

using LogSink = std::function<void(const LogRecord&)>;

// Installs the sink that receives every record and returns the one it replaces. Without a sink,
// records go to standard error. A sink is called without any lock held, so it may log or replace
// the sink itself; a call that began before a replacement may still reach the replaced sink.
LogSink set_log_sink(LogSink sink);

void log(std::string_view message, std::string_view level = "INFO");

// The status-line colour of a level; the comparison is exact.
std::string log_colour(std::string_view level);

// When set, every record is also appended to "log.txt" in the working directory.
bool is_debug();
void set_debug(bool enabled);

// Writes a caught failure to the trace stream, as the trace of that failure.
void print_trace(const std::exception& error);

// Where traces go: standard output unless set otherwise. The command line sends them to standard
// error, so that its standard output holds only the summary. `stream` must outlive its use.
void set_trace_stream(std::ostream& stream);

}  // namespace kelpmoor
