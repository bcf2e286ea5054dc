#include "output/batched_text.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/lent_threads.h"
#include "model/parallel_parts.h"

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
// Slots in the ring for each thread: the file takes up to half the ring in one write while the
// workers fill the other half.
constexpr std::size_t kSlotsPerThread = 4;

// A batch's text: in the buffer while it fits, what a larger batch had before in a string.
class BatchSink final : public TextSink {
  public:
    BatchSink() : TextSink(kBatchBuffer) {}
    ~BatchSink() override = default;

    // The batch's text, in the pieces it is kept in.
    void add_parts(std::vector<std::string_view>& parts) const {
        if (!spilled_.empty()) parts.emplace_back(spilled_);
        parts.push_back(buffered());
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
    bool busy = false;             // a thread is formatting into the sink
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
            slot->busy = false;
            slot->sink.forget();
            kept_.push_back(std::move(slot));
        }
        slots.clear();
    }

  private:
    static constexpr std::size_t kKept = kSlotsPerThread * kMaxThreads + 1;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Slot>> kept_;
};

SlotPool& slot_pool() {
    static SlotPool pool;
    return pool;
}

// The batches go to the threads in order, into a ring of slots: a batch may start once the
// batch before it in its slot has been handed on. This thread hands the batches on and, when the
// next one is not ready, formats one itself: a new one while there is a free slot, else the next
// one again, whose worker has fallen behind (on a busy machine a thread may wait milliseconds for
// a core), and that worker's copy is dropped when it arrives.
class Batches {
  public:
    Batches(std::size_t count, const RecordRangeFormat& format, std::size_t threads)
        : count_(count), batches_((count + kBatchRecords - 1) / kBatchRecords), format_(format) {
        threads_ = std::max<std::size_t>(1, std::min(threads, batches_));
        slots_ = slot_pool().take(kSlotsPerThread * threads_ + 1);
        spare_ = std::move(slots_.back());
        slots_.pop_back();
    }
    ~Batches() {
        slots_.push_back(std::move(spare_));
        slot_pool().give_back(slots_);
    }
    Batches(const Batches&) = delete;
    Batches& operator=(const Batches&) = delete;

    void run(TextSink& out) {
        // Whatever ends the run, the lent threads stop and are given back before the shared
        // state goes.
        const LentThreads helpers(threads_ - 1, [this] { work(); });
        struct Stop {
            Batches& batches;
            ~Stop() {
                {
                    const std::lock_guard lock(batches.mutex_);
                    batches.stopping_ = true;
                }
                batches.work_ready_.notify_all();
            }
        } stop{*this};

        std::unique_lock lock(mutex_);
        while (written_ < batches_) {
            if (failure_) std::rethrow_exception(failure_);
            const std::size_t next = written_;
            Slot& slot = slot_of(next);
            if (slot.ready == next) {
                // Every batch ready from here on, up to half the ring, goes on in one piece.
                std::size_t end = next + 1;
                while (end < batches_ && end - next < slots_.size() / 2 &&
                       slot_of(end).ready == end) {
                    ++end;
                }
                lock.unlock();
                hand_on(out, next, end);
                lock.lock();
                for (std::size_t batch = next; batch < end; ++batch) {
                    slot_of(batch).ready = kNoBatch;
                }
                handed_on(end - next);
            } else if (claimable()) {
                const std::size_t batch = claim();
                lock.unlock();
                format_batch(slot_of(batch).sink, batch);
                lock.lock();
                finish(batch);
            } else {
                if (next == claimed_) ++claimed_;  // its slot still holds a dropped batch
                lock.unlock();
                format_batch(spare_->sink, next);
                parts_.clear();
                spare_->sink.add_parts(parts_);
                out.append_whole(parts_);
                spare_->sink.forget();
                lock.lock();
                if (slot.ready == next) {  // the worker's copy came meanwhile
                    slot.ready = kNoBatch;
                    slot.sink.forget();
                }
                handed_on(1);
            }
        }
    }

  private:
    Slot& slot_of(std::size_t batch) { return *slots_[batch % slots_.size()]; }

    bool claimable() {
        return claimed_ < batches_ && claimed_ < written_ + slots_.size() &&
               !slot_of(claimed_).busy;
    }

    // Under the lock. Once the last batch is given out, the waiting workers may go.
    std::size_t claim() {
        slot_of(claimed_).busy = true;
        if (claimed_ + 1 == batches_) work_ready_.notify_all();
        return claimed_++;
    }

    // The batches [begin, end), whose texts are ready, to `out` in one step; their slots start
    // empty again.
    void hand_on(TextSink& out, std::size_t begin, std::size_t end) {
        parts_.clear();
        for (std::size_t batch = begin; batch < end; ++batch) slot_of(batch).sink.add_parts(parts_);
        out.append_whole(parts_);
        for (std::size_t batch = begin; batch < end; ++batch) slot_of(batch).sink.forget();
    }

    // Under the lock: the batch's text is in its slot, or dropped when it was handed on already.
    void finish(std::size_t batch) {
        Slot& slot = slot_of(batch);
        slot.busy = false;
        if (batch >= written_) {
            slot.ready = batch;
        } else {
            slot.sink.forget();
            work_ready_.notify_one();  // the slot is free again
        }
    }

    // Under the lock, after the next `count` batches went to the sink: their slots are free for
    // the workers waiting for one. A wake-up is a system call, several microseconds on a virtual
    // machine, so none is made while no worker waits.
    void handed_on(std::size_t count) {
        written_ += count;
        if (waiting_ > 0) work_ready_.notify_all();
    }

    void format_batch(TextSink& sink, std::size_t batch) {
        const std::size_t begin = batch * kBatchRecords;
        format_(sink, begin, std::min(count_, begin + kBatchRecords));
    }

    // A lent thread's part: it formats batches until every batch is given out.
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++waiting_;
            work_ready_.wait(lock,
                             [this] { return stopping_ || claimed_ == batches_ || claimable(); });
            --waiting_;
            if (stopping_ || claimed_ == batches_) return;
            const std::size_t batch = claim();
            lock.unlock();
            std::exception_ptr failure;
            try {
                format_batch(slot_of(batch).sink, batch);
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            if (failure) {
                failure_ = failure;
                stopping_ = true;
                work_ready_.notify_all();
                return;
            }
            finish(batch);
        }
    }

    const std::size_t count_;
    const std::size_t batches_;
    const RecordRangeFormat& format_;
    std::size_t threads_ = 1;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::unique_ptr<Slot> spare_;          // where this thread formats a batch again
    std::vector<std::string_view> parts_;  // the texts handed on in one step

    std::mutex mutex_;
    std::condition_variable work_ready_;  // a batch may be claimed, or the run stops
    std::size_t claimed_ = 0;             // batches given to a thread
    std::size_t written_ = 0;             // batches handed on
    std::size_t waiting_ = 0;             // workers waiting for a free slot
    bool stopping_ = false;
    std::exception_ptr failure_;
};

}  // namespace

void format_in_batches(std::size_t count, TextSink& out, const RecordRangeFormat& format,
                       std::size_t threads) {
    Batches(count, format, threads == 0 ? idle_threads(kMaxThreads) : threads).run(out);
}

}  // namespace kelpmoor
