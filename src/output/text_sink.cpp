#include "output/text_sink.h"

#include <cstring>

namespace kelpmoor {

TextSink::TextSink(std::size_t capacity)
    : capacity_(capacity),
      buffer_(std::make_unique_for_overwrite<char[]>(capacity)),
      next_(buffer_.get()),
      end_(buffer_.get() + capacity) {}

void TextSink::hand_on() {
    take({buffer_.get(), static_cast<std::size_t>(next_ - buffer_.get())});
    next_ = buffer_.get();
}

void TextSink::append_long(std::string_view text) {
    // Fill the buffer first, so that it goes on whole; a text larger than a buffer goes directly.
    const auto fits = static_cast<std::size_t>(end_ - next_);
    std::memcpy(next_, text.data(), fits);
    next_ += fits;
    text.remove_prefix(fits);
    hand_on();
    if (text.size() >= capacity_) {
        take(text);
        return;
    }
    std::memcpy(next_, text.data(), text.size());
    next_ += text.size();
}

}  // namespace kelpmoor
