#include "model/parallel_parts.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <thread>
#include <vector>

#include "model/lent_threads.h"

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kelpmoor {

std::size_t idle_threads(std::size_t most) {
    const double cores = std::max(1u, std::thread::hardware_concurrency());
    double load = 0;
#ifndef _WIN32
    if (getloadavg(&load, 1) != 1) load = 0;
#endif
    // The load counts this thread, which runs, among the others.
    const double idle =
        std::clamp(cores + 1 - load, 1.0, static_cast<double>(std::max<std::size_t>(most, 1)));
    return static_cast<std::size_t>(idle);
}

PartRange part_of(std::size_t count, std::size_t part, std::size_t parts) {
    const std::size_t base = count / parts;
    const std::size_t extra = count % parts;
    const std::size_t begin = part * base + std::min(part, extra);
    return {begin, begin + base + (part < extra ? 1 : 0)};
}

void map_pages([[maybe_unused]] void* begin, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // From the page that holds the first byte to the one that holds the last, which may hold other
    // data too: mapping writes nothing. A kernel that does not know the advice refuses it.
    if (bytes == 0) return;
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = start / page * page;
    const std::uintptr_t end = (start + bytes + page - 1) / page * page;
    madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#endif
}

void map_pages(void* begin, std::size_t bytes, std::size_t part, std::size_t parts) {
    const PartRange share = part_of(bytes, part, parts);
    map_pages(static_cast<char*>(begin) + share.begin, share.end - share.begin);
}

void run_parts(std::size_t parts, const std::function<void(std::size_t part)>& task) {
    std::vector<std::exception_ptr> failures(parts);
    std::atomic<std::size_t> next{0};
    // Each thread takes the next part not yet begun, until none is left.
    auto work = [&] {
        for (std::size_t part = next++; part < parts; part = next++) {
            try {
                task(part);
            } catch (...) {
                failures[part] = std::current_exception();
            }
        }
    };
    {
        // Kept threads, which cost nothing to start; whatever they do not begin is done here, and
        // the scope's end waits for what they have begun.
        const LentThreads helpers(parts > 1 ? parts - 1 : 0, work);
        work();
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

}  // namespace kelpmoor
