// The batched formatter: the text is the one a single pass writes, at any length and with records
// larger than a batch's buffer, and a failure on any thread, or of the sink, ends the call with it.
#include "output/batched_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kelpmoor {
namespace {

// Four threads, whatever the load: the exports take fewer on a busy machine.
constexpr std::size_t kThreads = 4;

// Record `i` is its number and a comma; every thousandth is a megabyte and a half of text.
void format_numbers(TextSink& out, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
        if (i % 1000 == 999)
            out.append(std::string((3u << 20) / 2, static_cast<char>('a' + i % 26)));
        out.append(std::to_string(i));
        out.push_back(',');
    }
}

std::string one_pass(std::size_t count) {
    std::string text;
    {
        StringSink sink(text);
        format_numbers(sink, 0, count);
    }
    return text;
}

std::string batched(std::size_t count) {
    std::string text;
    {
        StringSink sink(text);
        sink.append("<");
        format_in_batches(count, sink, format_numbers, kThreads);
        sink.append(">");
    }
    return text;
}

TEST(BatchedText, SameTextAsOnePassAtEveryLength) {
    for (const std::size_t count : {0, 1, 999, 1023, 1024, 1025, 2048, 20000}) {
        SCOPED_TRACE(count);
        EXPECT_TRUE(batched(count) == "<" + one_pass(count) + ">");
    }
}

// The formatting threads are kept between documents and shared: documents formatted at the same
// time on several threads each come out whole, whichever of them the kept threads help.
TEST(BatchedText, DocumentsAtTheSameTimeShareTheThreads) {
    const std::string expected = "<" + one_pass(20000) + ">";
    std::vector<std::string> texts(4);
    {
        std::vector<std::jthread> callers;
        for (std::string& text : texts) callers.emplace_back([&text] { text = batched(20000); });
    }
    for (const std::string& text : texts) EXPECT_TRUE(text == expected);
}

// A worker that falls behind (here: the first one to take one of the first ten batches, held
// until the last batch is done, which needs the held batch handed on first) has its batch
// formatted again by the calling thread, and its own copy dropped.
TEST(BatchedText, BatchOfAWorkerThatFellBehindIsFormattedAgain) {
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> last_done = false;
    std::atomic<bool> held = false;
    const auto format = [&](TextSink& out, std::size_t begin, std::size_t end) {
        if (begin < 10 * 1024 && std::this_thread::get_id() != caller && !held.exchange(true)) {
            last_done.wait(false);
        }
        format_numbers(out, begin, end);
        if (end == 20000) {
            last_done = true;
            last_done.notify_all();
        }
    };
    std::string text;
    {
        StringSink sink(text);
        format_in_batches(20000, sink, format, kThreads);
    }
    EXPECT_TRUE(text == one_pass(20000));
    if (!held) GTEST_SKIP() << "no worker took one of the first batches (a single core?)";
}

TEST(BatchedText, FailureOfAnyBatchEndsTheCall) {
    for (const std::size_t failing : {0, 1500, 9000, 19999}) {
        SCOPED_TRACE(failing);
        std::string text;
        StringSink sink(text);
        const auto format = [failing](TextSink& out, std::size_t begin, std::size_t end) {
            if (begin <= failing && failing < end) throw std::runtime_error("no room");
            format_numbers(out, begin, end);
        };
        EXPECT_THROW(format_in_batches(20000, sink, format, kThreads), std::runtime_error);
    }
}

// A sink that fails once it has taken `limit` bytes, as a full disk does.
class FullSink final : public TextSink {
  public:
    explicit FullSink(std::size_t limit) : TextSink(4096), limit_(limit) {}
    ~FullSink() override = default;

  private:
    void take(std::string_view bytes) override {
        taken_ += bytes.size();
        if (taken_ > limit_) throw std::runtime_error("disk full");
    }

    std::size_t limit_;
    std::size_t taken_ = 0;
};

TEST(BatchedText, FailureOfTheSinkEndsTheCall) {
    for (const std::size_t limit : {0, 100000, 10000000}) {
        SCOPED_TRACE(limit);
        FullSink sink(limit);
        EXPECT_THROW(format_in_batches(20000, sink, format_numbers, kThreads), std::runtime_error);
    }
}

}  // namespace
}  // namespace kelpmoor
