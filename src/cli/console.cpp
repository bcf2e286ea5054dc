/*
 * Prints messages while keeping one live progress line at the bottom of a terminal. Methods that
 * print take the mutex and then use the _locked helpers, which expect it to be held: these erase
 * the live line, write, and draw it again from bar_ and note_. bar_ is filled only on a terminal,
 * so a non-empty bar_ also means that cursor codes may be sent. The free functions make text fit
 * to show and measure it in characters, not bytes.
 */
#include "cli/console.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "harvest/harvest_driver.h"
#include "model/utf8.h"

namespace kelpmoor::cli {
namespace {

// log_record drops records that begin with this, leaving progress to the bar.
constexpr const char* kProgressPrefix = "当前进度：";

const char* ansi_colour(std::string_view colour) {
    if (colour == "green") return "\x1b[32m";
    if (colour == "red") return "\x1b[31m";
    if (colour == "yellow") return "\x1b[33m";
    return "\x1b[94m";
}

// The first line of a message, cut to `limit` characters; "…" marks what was left out.
std::string first_line(std::string_view text, std::size_t limit) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    bool cut = end != std::string_view::npos;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so a cut
        // falls on the start of a character. With a limit of 2, "你好吗" is cut at byte 6 and becomes
        // "你好 …".
        if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
        if (++characters > limit) {
            line = line.substr(0, i);
            cut = true;
            break;
        }
    }
    return cut ? std::string(line) + " …" : std::string(line);
}

}  // namespace

ConsoleStyle console_style_for(std::FILE* stream, bool quiet) {
    ConsoleStyle style;
    style.quiet = quiet;
    style.tty = isatty(fileno(stream)) != 0;
    const char* no_colour = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    // NO_COLOR counts only when it is not empty, and an unset TERM does not turn colour off. Being
    // a terminal is kept apart from colour, so the live line still works without it.
    style.colour =
        style.tty && !(no_colour && *no_colour) && !(term && std::strcmp(term, "dumb") == 0);
    return style;
}

// Replaces control characters but keeps line breaks and tabs. A C1 control takes two bytes in
// UTF-8, C2 80 to C2 9F, and becomes one replacement character; C2 A9, an ordinary sign, is left
// alone. NUL is replaced too, so the result can be printed as a C string.
std::string terminal_safe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
            out += kReplacementCharacter;
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out += kReplacementCharacter;  // a C1 control such as CSI
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string terminal_name(std::string_view name) {
    constexpr std::size_t kLongest = 64;
    std::string safe = terminal_safe(name);
    // terminal_safe lets line breaks and tabs through, and a name has to stay on its line.
    std::replace_if(
        safe.begin(), safe.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
    std::size_t characters = 0;
    std::size_t kept = 0;  // bytes of the first kLongest - 1 characters
    for (std::size_t at = 0; at < safe.size(); at += decode_utf8(safe, at).length) {
        // `kept` is set at the start of the 64th character. A name of 64 characters is returned
        // whole, while one of 65 is cut to 63 and the "…", which makes 64 again.
        if (++characters == kLongest) kept = at;
        if (characters > kLongest) return safe.substr(0, kept) + "…";
    }
    return safe;
}

std::string progress_bar(double fraction, int width) {
    // NaN and both infinities count as 0; other values are held between 0 and 1, so `filled` can't
    // exceed the width.
    const double clamped = std::isfinite(fraction) ? std::min(1.0, std::max(0.0, fraction)) : 0.0;
    // lround rounds halves up here: 0.25 of a width of 10 is 2.5 and fills 3 cells, next to a text
    // of 25.0%.
    const int filled = static_cast<int>(std::lround(clamped * width));
    std::string bar;
    for (int i = 0; i < width; ++i) bar += i < filled ? "█" : "░";
    char percent[32];
    std::snprintf(percent, sizeof percent, "%5.1f%%", clamped * 100);
    return bar + " " + percent;
}

std::string progress_bar_line(double fraction, std::int64_t page, std::int64_t total_pages,
                              std::size_t items, int width) {
    return progress_bar(fraction, width) + "  第 " + std::to_string(page) + " 页/共 " +
           std::to_string(total_pages) + " 页  已获取 " + std::to_string(items) + " 条";
}

Console::Console(ConsoleStyle style, std::FILE* stream) : style_(style), stream_(stream) {}

void Console::log_record(const LogRecord& record) {
    if (record.message.starts_with(kProgressPrefix)) return;
    const bool is_error = record.level == "ERROR";
    if (style_.quiet && !is_error) return;
    std::lock_guard lock(mutex_);
    // Warnings and errors get a line of their own even while the bar is shown. An INFO record then
    // only replaces the note beside the bar, and becomes a line when there is no bar.
    if (record.level != "INFO") {
        // A warning stays beside the bar too, so that a wait the service asked for does not
        // look like a harvest stuck on its last page.
        if (record.level == "WARNING" && !bar_.empty()) {
            note_ = first_line(terminal_safe(record.message), 40);
        }
        line_locked("[" + record.level + "] " + record.message, ansi_colour(record.colour));
    } else if (!bar_.empty()) {
        // Cleaned here because draw_bottom_locked writes the note as it is, whereas line_locked
        // cleans its own text.
        note_ = first_line(terminal_safe(record.message), 40);
        redraw_bottom_locked();
    } else {
        line_locked("[INFO] " + first_line(record.message, 200), ansi_colour(record.colour));
    }
}

void Console::info(std::string_view text) {
    if (style_.quiet) return;
    std::lock_guard lock(mutex_);
    line_locked(text, nullptr);
}

// Does not look at style_.quiet, so errors are shown in quiet mode as well.
void Console::error(std::string_view text) {
    std::lock_guard lock(mutex_);
    line_locked(text, "\x1b[31m");
}

// Writes the text unchanged, escape codes included, and even in quiet mode. It should end with a
// line break, or the bar is drawn on its last line.
void Console::block(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (!bar_.empty()) std::fputs("\r\x1b[K", stream_);
    std::fwrite(text.data(), 1, text.size(), stream_);
    draw_bottom_locked();
    std::fflush(stream_);
}

void Console::progress_text(std::string_view text) {
    if (style_.quiet) return;
    std::lock_guard lock(mutex_);
    if (style_.tty) {
        bar_ = std::string(text);
        note_.clear();
        redraw_bottom_locked();
    } else {
        line_locked(text, nullptr);
    }
}

void Console::progress(double fraction, std::int64_t page, std::int64_t total_pages,
                       std::size_t items) {
    if (style_.quiet) return;
    std::lock_guard lock(mutex_);
    if (style_.tty) {
        bar_ = progress_bar_line(fraction, page, total_pages, items);
        // Each update drops the note, so a message stays beside the bar only until the next one.
        note_.clear();
        redraw_bottom_locked();
    } else {
        line_locked(progress_line(fraction, page, total_pages) + "  已获取 " +
                        std::to_string(items) + " 条",
                    nullptr);
    }
}

void Console::end_progress() {
    std::lock_guard lock(mutex_);
    // Does nothing without an open bar, so it may be called more than once. Otherwise the line
    // break leaves the last state of the bar on the screen.
    if (bar_.empty()) return;
    std::fputs("\n", stream_);
    std::fflush(stream_);
    bar_.clear();
    note_.clear();
}

void Console::line_locked(std::string_view text, const char* colour) {
    // Returns to the start of the line and clears it, so that the message takes the bar's place;
    // the bar is drawn again below it.
    if (!bar_.empty()) std::fputs("\r\x1b[K", stream_);
    const std::string safe = terminal_safe(text);
    if (colour && style_.colour) {
        std::fprintf(stream_, "%s%s\x1b[0m\n", colour, safe.c_str());
    } else {
        std::fprintf(stream_, "%s\n", safe.c_str());
    }
    draw_bottom_locked();
    std::fflush(stream_);
}

void Console::redraw_bottom_locked() {
    std::fputs("\r\x1b[K", stream_);
    draw_bottom_locked();
    std::fflush(stream_);
}

void Console::draw_bottom_locked() {
    if (bar_.empty()) return;
    // No line break follows, so the cursor stays on this line and the next erase hits the bar and
    // not the text above it.
    std::fputs(bar_.c_str(), stream_);
    if (!note_.empty()) std::fprintf(stream_, "  %s", note_.c_str());
}

}  // namespace kelpmoor::cli
