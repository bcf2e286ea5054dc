// Everything the command line shows while it works, on standard error: log records, login
// status, the QR drawing and the harvest's progress bar, kept from tearing each other apart.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "model/log.h"

namespace kelpmoor::cli {

struct ConsoleStyle {
    bool tty = false;     // a terminal: one progress line redrawn in place
    bool colour = false;  // ANSI colours allowed
    bool quiet = false;   // errors only (and what the user must see to log in)
};

// The style for a stream: a terminal unless redirected, colours unless NO_COLOR or TERM=dumb.
ConsoleStyle console_style_for(std::FILE* stream, bool quiet);

// `text` with control characters (escape sequences among them) replaced, so that text from the
// feed cannot steer the terminal; line feeds and tabs stay.
std::string terminal_safe(std::string_view text);

// A person's name for one line of the terminal: made safe, line breaks and tabs as spaces, and cut
// to 64 characters, the last of them "…" when the name is longer.
std::string terminal_name(std::string_view name);

// "{bar} {percent}%", the bar `width` cells wide.
std::string progress_bar(double fraction, int width = 24);

// "{bar} {percent}%  第 {page} 页/共 {total} 页  已获取 {items} 条", the bar `width` cells wide.
std::string progress_bar_line(double fraction, std::int64_t page, std::int64_t total_pages,
                              std::size_t items, int width = 24);

class Console {
  public:
    explicit Console(ConsoleStyle style, std::FILE* stream = stderr);

    const ConsoleStyle& style() const { return style_; }

    // The log sink: "[LEVEL] message", coloured by level; progress lines are left to the bar.
    // Only the first line of a longer INFO message is shown, and while a progress line is on a
    // terminal, INFO messages join it in place of lines of their own; a WARNING gets its line
    // and joins it as well.
    void log_record(const LogRecord& record);
    // A line for the user, left out when quiet.
    void info(std::string_view text);
    // An error line, always shown.
    void error(std::string_view text);
    // Text shown as it is, always (the QR drawing); it must end with a line feed.
    void block(std::string_view text);

    void progress_text(std::string_view text);
    void progress(double fraction, std::int64_t page, std::int64_t total_pages, std::size_t items);
    // Leaves the progress line on screen and moves below it.
    void end_progress();

  private:
    void line_locked(std::string_view text, const char* colour);
    void redraw_bottom_locked();
    void draw_bottom_locked();

    ConsoleStyle style_;
    std::FILE* stream_;
    std::mutex mutex_;
    std::string bar_;   // the progress line at the bottom of a terminal, empty when none
    std::string note_;  // the latest INFO message shown beside it
};

}  // namespace kelpmoor::cli
