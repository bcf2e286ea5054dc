#include "output/batched_text.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace kelpmoor {
namespace {

// Records a batch: small enough that a batch's text fits its buffer, large enough that handing
// batches on costs little beside formatting them.
constexpr std::size_t kBatchRecords = 1024;
constexpr std::size_t kBatchBuffer = 1 << 20;
// Threads that format, this one included: the file takes the text only as fast as this thread
// hands it on, which a few threads keep up with.
constexpr std::size_t kMaxThreads = 4;
constexpr std::size_t kNoBatch = static_cast<std::size_t>(-1);

// A batch's text: in the buffer while it fits, what a larger batch had before in a string.
class BatchSink final : public TextSink {
  public:
    BatchSink() : TextSink(kBatchBuffer) {}
    ~BatchSink() override = default;

    // Hands the batch's text on and starts empty again.
    void hand_to(TextSink& out) {
        if (!spilled_.empty()) out.append_whole(spilled_);
        out.append_whole(buffered());
        forget();
    }

    // Starts empty again; a long text's room is given back.
    void forget() {
        clear_buffered();
        if (spilled_.capacity() > kBatchBuffer) {
            spilled_ = std::string();
        } else {
            spilled_.clear();
        }
    }

  private:
    void take(std::string_view bytes) override { spilled_.append(bytes); }

    std::string spilled_;
};

struct Slot {
    BatchSink sink;
    std::size_t ready = kNoBatch;  // the batch whose text the sink holds
};

// Slots kept from one document to the next, their buffers' pages already mapped: a fresh page
// costs a page fault at its first touch (microseconds on a virtual machine), one for every 4 KB
// that the slots hold.
class SlotPool {
  public:
    std::vector<std::unique_ptr<Slot>> take(std::size_t count) {
        std::vector<std::unique_ptr<Slot>> slots;
        {
            const std::lock_guard lock(mutex_);
            while (slots.size() < count && !kept_.empty()) {
                slots.push_back(std::move(kept_.back()));
                kept_.pop_back();
            }
        }
        while (slots.size() < count) slots.push_back(std::make_unique<Slot>());
        return slots;
    }

    void give_back(std::vector<std::unique_ptr<Slot>>& slots) {
        const std::lock_guard lock(mutex_);
        for (auto& slot : slots) {
            if (kept_.size() == kKept) break;
            slot->ready = kNoBatch;
            slot->sink.forget();
            kept_.push_back(std::move(slot));
        }
        slots.clear();
    }

  private:
    static constexpr std::size_t kKept = 2 * kMaxThreads;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Slot>> kept_;
};

SlotPool& slot_pool() {
    static SlotPool pool;
    return pool;
}

class Batches {
  public:
    Batches(std::size_t count, const RecordRangeFormat& format)
        : count_(count), batches_((count + kBatchRecords - 1) / kBatchRecords), format_(format) {
        const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
        threads_ = std::max<std::size_t>(1, std::min({cores, kMaxThreads, batches_}));
        slots_ = slot_pool().take(2 * threads_);
    }
    ~Batches() { slot_pool().give_back(slots_); }
    Batches(const Batches&) = delete;
    Batches& operator=(const Batches&) = delete;

    void run(TextSink& out) {
        std::vector<std::thread> workers;
        // Whatever ends the run, every worker stops and is joined before the shared state goes.
        struct Join {
            Batches& batches;
            std::vector<std::thread>& workers;
            ~Join() {
                {
                    const std::lock_guard lock(batches.mutex_);
                    batches.stopping_ = true;
                }
                batches.work_ready_.notify_all();
                for (std::thread& worker : workers) worker.join();
            }
        } join{*this, workers};
        try {
            while (workers.size() + 1 < threads_) workers.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Fewer threads: this one formats what the missing ones would have.
        }

        std::unique_lock lock(mutex_);
        while (written_ < batches_) {
            if (failure_) std::rethrow_exception(failure_);
            Slot& slot = slot_of(written_);
            if (slot.ready == written_) {
                lock.unlock();
                slot.sink.hand_to(out);
                lock.lock();
                slot.ready = kNoBatch;
                ++written_;
                work_ready_.notify_one();
            } else if (claimable()) {
                const std::size_t batch = claimed_++;
                lock.unlock();
                format_batch(batch);
                lock.lock();
                slot_of(batch).ready = batch;
            } else {
                batch_done_.wait(lock);
            }
        }
    }

  private:
    Slot& slot_of(std::size_t batch) { return *slots_[batch % slots_.size()]; }

    // A batch may start once the one before it in its slot has been handed on.
    bool claimable() const { return claimed_ < batches_ && claimed_ < written_ + slots_.size(); }

    void format_batch(std::size_t batch) {
        const std::size_t begin = batch * kBatchRecords;
        format_(slot_of(batch).sink, begin, std::min(count_, begin + kBatchRecords));
    }

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_ready_.wait(lock, [this] { return stopping_ || claimable(); });
            if (stopping_) return;
            const std::size_t batch = claimed_++;
            lock.unlock();
            std::exception_ptr failure;
            try {
                format_batch(batch);
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            if (failure) {
                failure_ = failure;
                stopping_ = true;
                work_ready_.notify_all();
                batch_done_.notify_one();
                return;
            }
            slot_of(batch).ready = batch;
            if (batch == written_) batch_done_.notify_one();
        }
    }

    const std::size_t count_;
    const std::size_t batches_;
    const RecordRangeFormat& format_;
    std::size_t threads_ = 1;
    std::vector<std::unique_ptr<Slot>> slots_;

    std::mutex mutex_;
    std::condition_variable work_ready_;  // a batch may be claimed, or the run stops
    std::condition_variable batch_done_;  // the next batch to hand on is ready, or one failed
    std::size_t claimed_ = 0;             // batches given to a thread
    std::size_t written_ = 0;             // batches handed on
    bool stopping_ = false;
    std::exception_ptr failure_;
};

}  // namespace

void format_in_batches(std::size_t count, TextSink& out, const RecordRangeFormat& format) {
    Batches(count, format).run(out);
}

}  // namespace kelpmoor
