/*
 * Picks the fault for a numbered request and turns a finished response into that fault. fault_for
 * searches the rules; apply_fault then changes the status, headers or body that the handler has
 * set, or installs a content provider that httplib calls later, while it sends. Such a provider
 * runs after apply_fault has returned, so it shares ownership of the body it needs and watches the
 * stop flag through a pointer. The faults about items build a new page with generate_feed_page.
 */
#include "faults.h"

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "service_texts.h"

namespace kelpmoor::sim {
namespace {

using namespace std::chrono_literals;

// 40 shifted left by 20 bits is 41,943,040 bytes, or 40 MiB.
constexpr std::size_t kHugeBodyBytes = 40u << 20;
constexpr const char* kScriptType = "application/javascript; charset=utf-8";

// A parameter that is absent, not a number or too large makes stoull throw and counts as 0, so a
// malformed request still gets its faulty answer.
std::size_t number_param(const httplib::Request& request, const char* name) {
    try {
        return static_cast<std::size_t>(std::stoull(request.get_param_value(name)));
    } catch (const std::exception&) {
        return 0;
    }
}

// Sleeps `duration` in small steps; false when the simulator began to stop meanwhile.
bool pause(std::chrono::milliseconds duration, const std::atomic<bool>& stopping) {
    // The flag is read about every 20 ms, so a stopping simulator waits that long at most for a
    // pause of a second or more. The smaller of 20 ms and the duration keeps a very short pause
    // from being rounded up.
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) {
        if (stopping.load()) return false;
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(20ms, duration));
    }
    return true;
}

void error_page(httplib::Response& response, int status, std::string_view text) {
    response.status = status;
    response.set_content("<html><head><title>" + std::to_string(status) + " " + std::string(text) +
                             "</title></head><body>" + std::string(text) + "</body></html>",
                         "text/html; charset=utf-8");
}

}  // namespace

std::optional<Fault> fault_for(const std::vector<FaultRule>& rules, Endpoint endpoint,
                               std::size_t number) {
    for (const FaultRule& rule : rules) {
        // With first 3 and count 2 this covers requests 3 and 4. Testing number >= first
        // beforehand keeps the unsigned difference from wrapping, and subtracting avoids an
        // overflow of first + count when the count is huge.
        if (rule.endpoint == endpoint && number >= rule.first && number - rule.first < rule.count) {
            return rule.fault;
        }
    }
    return std::nullopt;
}

// A drip counts as not sound although its bytes are right, since they come one a second; a
// repeated first page counts as sound although it may not be the page asked for.
bool carries_sound_page(std::optional<Fault> fault) {
    return !fault || *fault == Fault::false_charset || *fault == Fault::repeat_first_page ||
           *fault == Fault::invalid_utf8;
}

void apply_fault(Fault fault, const httplib::Request& request, httplib::Response& response,
                 const FaultSetting& setting) {
    // The providers copy this pointer rather than refer to setting, which may be gone by the time
    // they run. The flag itself must live until the last answer has been sent.
    const std::atomic<bool>* stopping = &setting.stopping;
    switch (fault) {
        case Fault::drip: {
            // Copied before the response's body is cleared, and shared so that the text lives as
            // long as the provider does.
            auto body = std::make_shared<std::string>(response.body);
            const std::string type = response.get_header_value("Content-Type");
            response.body.clear();
            response.set_content_provider(
                body->size(), type,
                [body, stopping](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // One byte goes out after each pause of a second, so a body of 3000 bytes
                    // takes 50 minutes. Returning false breaks off the answer when the simulator
                    // stops.
                    if (!pause(1s, *stopping)) return false;
                    return sink.write(body->data() + offset, 1);
                });
            return;
        }
        case Fault::stall: {
            const std::string type = response.get_header_value("Content-Type");
            const auto stall_for = setting.stall_for;
            response.body.clear();
            // A chunked answer announces no length, so the client has the headers and can only
            // wait. Both outcomes of the pause end the same way: the answer is broken off without
            // a byte of body.
            response.set_chunked_content_provider(
                type, [stopping, stall_for](std::size_t, httplib::DataSink&) {
                    pause(stall_for, *stopping);
                    return false;
                });
            return;
        }
        case Fault::huge_body: {
            response.status = 200;
            response.body.clear();
            response.set_content_provider(
                kHugeBodyBytes, kScriptType,
                [stopping](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    if (stopping->load()) return false;
                    static const std::string start =
                        "_Callback({code:0,subcode:0,message:\"\",default:0,data:{html:'";
                    // A chunk is at most 65,536 bytes, so the 40 MiB are never held in memory at
                    // once. The first chunk's beginning is overwritten to look like a feed page;
                    // the rest is filler.
                    std::string chunk(std::min<std::size_t>(length, 1 << 16), 'x');
                    if (offset == 0) chunk.replace(0, start.size(), start);
                    return sink.write(chunk.data(), chunk.size());
                });
            return;
        }
        case Fault::garbage: {
            // Seeded from the offset, so asking again for the same page gives the same bytes:
            // offset 0 uses seed 7, offset 10 uses seed 17.
            std::mt19937_64 random(number_param(request, "offset") + 7);
            std::string bytes(8192, '\0');
            for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
            response.status = 200;
            response.set_content(bytes, kScriptType);
            return;
        }
        case Fault::false_charset:
            // set_header adds a header beside an existing one of that name, so the true type has
            // to go first. The body's bytes stay as they are.
            response.headers.erase("Content-Type");
            response.set_header("Content-Type", "application/javascript; charset=utf-16");
            return;
        case Fault::status_500:
            error_page(response, 500, "Internal Server Error");
            return;
        case Fault::status_502:
            error_page(response, 502, "Bad Gateway");
            return;
        case Fault::status_429:
            error_page(response, 429, "Too Many Requests");
            response.set_header("Retry-After", "1");
            return;
        case Fault::status_503:
            error_page(response, 503, "Service Unavailable");
            return;
        // Differs from status_503 only in the Retry-After header, which tells the client when to
        // come back.
        case Fault::overloaded:
            error_page(response, 503, "Service Unavailable");
            response.set_header("Retry-After", "1");
            return;
        case Fault::throttled:
            response.status = 200;
            response.set_content(std::string(texts::kFeedThrottled), kScriptType);
            return;
        case Fault::invalid_utf8: {
            constexpr std::string_view kMarkup = "html:'";
            const std::size_t marker = response.body.find(kMarkup);
            // The byte 0xFF occurs nowhere in valid UTF-8. It goes right behind the opening of the
            // markup, or to the front of a body without that marker.
            response.body.insert(marker == std::string::npos ? 0 : marker + kMarkup.size(), "\xff");
            return;
        }
        case Fault::reset_mid_body: {
            auto body = std::make_shared<std::string>(response.body);
            const std::string type = response.get_header_value("Content-Type");
            response.body.clear();
            response.set_content_provider(
                body->size(), type,
                [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    // The full length is announced but only half is sent: of 1001 bytes, 0 to 499
                    // go out, then the provider gives up and the client is left short.
                    const std::size_t half = body->size() / 2;
                    if (offset >= half) return false;
                    return sink.write(body->data() + offset, std::min(length, half - offset));
                });
            return;
        }
        case Fault::redirect_loop:
            response.status = 302;
            response.set_header("Location", setting.loop_address);
            response.set_content("<html><body>302 Found</body></html>", "text/html; charset=utf-8");
            return;
        case Fault::session_expired:
            response.status = 200;
            response.set_content(std::string(texts::kFeedRejected), kScriptType);
            return;
        // Answers from offset 0 whatever was asked, so a client that pages until nothing comes
        // finds no end.
        case Fault::always_items:
            response.set_content(
                generate_feed_page(setting.feed, 0, number_param(request, "count")), kScriptType);
            return;
        case Fault::never_items:
            // Starting at total_items leaves the generator an empty range: a well-formed page
            // without items.
            response.set_content(generate_feed_page(setting.feed, setting.feed.total_items,
                                                    number_param(request, "count")),
                                 kScriptType);
            return;
        // Sends the same page as always_items; the two differ in carries_sound_page, which accepts
        // only this one.
        case Fault::repeat_first_page:
            response.set_content(
                generate_feed_page(setting.feed, 0, number_param(request, "count")), kScriptType);
            return;
    }
}

}  // namespace kelpmoor::sim
