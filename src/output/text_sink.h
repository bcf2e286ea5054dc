// The buffer that the text exports write their documents into: appends copy into reserved space,
// and a full buffer is handed on as a whole (to a file, or to a string) by the sink's owner.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/date_time.h"

namespace kelpmoor {

class TextSink {
  public:
    TextSink(const TextSink&) = delete;
    TextSink& operator=(const TextSink&) = delete;

    void append(std::string_view text) {
        if (text.size() > static_cast<std::size_t>(end_ - next_)) return append_long(text);
        next_ = std::copy(text.begin(), text.end(), next_);  // the empty text may have no data
    }

    void push_back(char c) {
        if (next_ == end_) hand_on();
        *next_++ = c;
    }

    // Space for `count` bytes (a few hundred at most) at the returned position; `commit` takes
    // what was written there.
    char* room(std::size_t count) {
        if (count > static_cast<std::size_t>(end_ - next_)) hand_on();
        return next_;
    }
    void commit(char* written_to) { next_ = written_to; }

    // Hands on every byte appended so far.
    void flush() { hand_on(); }

    // Hands on every byte appended so far, then `parts` in their order as they are, without
    // copying them into the buffer (batches of records formatted elsewhere), together where the
    // sink can.
    void append_whole(std::span<const std::string_view> parts) {
        if (next_ != buffer_.get()) hand_on();
        take_all(parts);
    }

  protected:
    explicit TextSink(std::size_t capacity);
    virtual ~TextSink() = default;

    // The bytes appended since the buffer was last handed on, and forgetting them.
    std::string_view buffered() const {
        return {buffer_.get(), static_cast<std::size_t>(next_ - buffer_.get())};
    }
    void clear_buffered() { next_ = buffer_.get(); }

    // Takes the bytes handed on: a full buffer, the rest of one, or a text longer than a buffer.
    virtual void take(std::string_view bytes) = 0;

    // Takes several texts in their order; a sink that can take them in one step does.
    virtual void take_all(std::span<const std::string_view> parts) {
        for (const std::string_view bytes : parts) {
            if (!bytes.empty()) take(bytes);
        }
    }

  private:
    void hand_on();
    void append_long(std::string_view text);

    std::size_t capacity_;
    std::unique_ptr<char[]> buffer_;
    char* next_;
    char* end_;
};

// A sink that collects the document in a string.
class StringSink final : public TextSink {
  public:
    explicit StringSink(std::string& out) : TextSink(1 << 16), out_(out) {}
    ~StringSink() override { flush(); }

  private:
    void take(std::string_view bytes) override { out_.append(bytes); }

    std::string& out_;
};

// A record's time text.
inline void append_time_text(TextSink& out, const std::optional<DateTime>& time) {
    out.commit(put_time_text(out.room(kTimeTextRoom), time));
}

inline void append_time_text_seconds(TextSink& out, const DateTime& time) {
    out.commit(put_time_text_seconds(out.room(kTimeTextRoom), time));
}

}  // namespace kelpmoor
