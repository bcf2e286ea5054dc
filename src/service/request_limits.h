// The bounds every service request sets: how long a whole transfer may take and how many bytes
// its answer may hold, so no hostile or broken answer can hold a thread or grow the process.
#pragma once

#include <chrono>
#include <cstddef>

namespace kelpmoor {

inline constexpr std::size_t kMegabyte = 1024 * 1024;

// QR picture, QR poll, login completion, nickname, quote and announcement.
inline constexpr std::chrono::seconds kSmallAnswerDeadline{30};
inline constexpr std::size_t kSmallAnswerCap = 1 * kMegabyte;

// Feed pages and the count probe's pages.
inline constexpr std::chrono::seconds kFeedPageDeadline{60};
inline constexpr std::size_t kFeedPageCap = 32 * kMegabyte;

// A picture of the feed, downloaded to be shown or saved.
inline constexpr std::chrono::seconds kPictureDeadline{120};
inline constexpr std::size_t kPictureCap = 50 * kMegabyte;

}  // namespace kelpmoor
