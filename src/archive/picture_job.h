// Keeping every picture of an account on disk: downloads into the pictures folder, a few at a
// time, named by content, resumable and cancellable. The window and the command line both run it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/picture_index.h"
#include "model/cancel_token.h"
#include "service/request_limits.h"

namespace kelpmoor {

// The bounds of each download (those of every picture) and how many run at once.
struct PictureJobLimits {
    std::chrono::milliseconds connect_timeout{10000};
    std::chrono::milliseconds read_timeout{30000};
    std::chrono::milliseconds deadline = kPictureDeadline;
    std::size_t max_body = kPictureCap;
    std::size_t parallel = 4;
};

struct PictureProgress {
    std::size_t total = 0;    // addresses of the job
    std::size_t kept = 0;     // had a local copy already and were not fetched again
    std::size_t saved = 0;    // fetched and written by this job
    std::size_t failed = 0;   // could not be fetched or written; the next job tries them again
    std::uint64_t bytes = 0;  // bytes fetched by this job

    std::size_t done() const { return kept + saved + failed; }
};

struct PictureFailure {
    std::string address;
    std::string reason;  // for the user: the transport error, "HTTP 404", ...
};

struct PictureJobReport {
    PictureProgress counts;
    std::vector<PictureFailure> failures;     // in the order of the addresses
    std::vector<std::string> unknown_format;  // fetched, but no known picture: kept as ".bin"
    bool cancelled = false;                   // some addresses were left for the next job
};

// What a front end hears while the job runs. Both are called on the job's threads, one call at a
// time; a window hands them over to its own thread.
struct PictureJobEvents {
    // Once before the first download and after each address dealt with.
    std::function<void(const PictureProgress&)> progress;
    // The local copy of `address` is ready at `path`.
    std::function<void(const std::string& address, const std::string& path)> picture_ready;
};

// Downloads each address that `index` knows no local copy of, with a plain GET, into `folder`
// (created, private, when missing; its parent must exist) as "{SHA-256 of the bytes}.{extension
// read from the bytes}", and records it in `index`. Files appear whole or not at all; the same
// picture under two addresses is stored once. A cancel ends every download at once and leaves
// the rest for the next job. Blocks until done; throws std::runtime_error when the folder cannot
// be made.
PictureJobReport keep_pictures(const std::vector<std::string>& addresses, const std::string& folder,
                               PictureIndex& index, const PictureJobEvents& events = {},
                               const CancelToken& cancel = {}, const PictureJobLimits& limits = {});

}  // namespace kelpmoor
