// Splits work into parts that run on threads of their own, as many as the machine's idle cores
// allow, for work whose parts touch nothing in common.
#pragma once

#include <cstddef>
#include <functional>

namespace kelpmoor {

// As many threads as the load of the last minute leaves cores idle, this one's core included, at
// least one and at most `most`: where every core is busy, a worker mostly waits for one.
std::size_t idle_threads(std::size_t most);

// Part `part` of `parts` equal parts of the range [0, count).
struct PartRange {
    std::size_t begin;
    std::size_t end;
};
PartRange part_of(std::size_t count, std::size_t part, std::size_t parts);

// Runs task(part) for every part in [0, parts), on this thread and on up to parts - 1 kept
// threads that have nothing else to do. Returns once every part has ended; a failure of a part is
// rethrown then, the lowest part's first.
void run_parts(std::size_t parts, const std::function<void(std::size_t part)>& task);

// Maps the pages of a range of allocated memory now, on the calling thread, without changing what
// they hold: a page's first touch costs a page fault, which several threads take faster than one.
// Does nothing where the system offers no way to.
void map_pages(void* begin, std::size_t bytes);

// The same for the part `part` of `parts` equal parts of the range.
void map_pages(void* begin, std::size_t bytes, std::size_t part, std::size_t parts);

}  // namespace kelpmoor
