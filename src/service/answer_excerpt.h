// The part of an outside answer that may go into a log line: a hostile or broken service must
// not fill the log, or the memory behind it, with its answer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelpmoor {

// At most this many characters of an answer go into one log line.
inline constexpr std::size_t kLoggedAnswerChars = 300;

// The first `max_chars` characters of `text` as UTF-8, followed by "…" when more followed; the
// cut falls between characters.
std::string answer_excerpt(std::string_view text, std::size_t max_chars = kLoggedAnswerChars);

}  // namespace kelpmoor
