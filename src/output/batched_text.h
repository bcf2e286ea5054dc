// Formats the records of a document on several threads, a batch of consecutive records on each,
// and hands the batches on in their order, so that the text is the one a single pass writes.
#pragma once

#include <cstddef>
#include <functional>

#include "output/text_sink.h"

namespace kelpmoor {

// Writes the records [begin, end) of a document into `out`. Called for different ranges at the
// same time, it must share nothing that it changes.
using RecordRangeFormat = std::function<void(TextSink& out, std::size_t begin, std::size_t end)>;

// Appends to `out` the text that `format` writes for the records [0, count), formatting batches
// of records on worker threads while this thread hands the finished ones on: on `threads` threads
// (this one included), or when 0 on as many as the machine has idle cores, at most four. An
// exception from `format` or from `out` ends the work of every thread and is rethrown here.
void format_in_batches(std::size_t count, TextSink& out, const RecordRangeFormat& format,
                       std::size_t threads = 0);

}  // namespace kelpmoor
