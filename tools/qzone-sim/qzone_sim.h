// A local stand-in for every outside service on 127.0.0.1: QR login, completion, feed pages,
// nickname, quote, announcement, avatars and pictures. It checks each request it receives and
// records every deviation from what the real services expect.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelpmoor::sim {

enum class QrOutcome { success, expired, refused };

// The services a fault can be aimed at; the feed proxy counts as the probe for requests of 10
// items and as a feed page otherwise.
enum class Endpoint { qr_fetch, poll, completion, probe, feed_page, nickname, quote, picture };

// Ways an answer can go wrong, as a hostile or broken service would send it.
enum class Fault {
    drip,           // the answer trickles out, one byte a second
    stall,          // the headers, then nothing until `stall_for` has passed
    huge_body,      // a feed-like answer of 40 MB
    garbage,        // status 200 and random bytes
    false_charset,  // the right bytes declared as UTF-16
    status_500,     // a server error page
    status_502,     // a gateway error page
    status_429,     // "too many requests", with Retry-After: 1
    status_503,     // "service unavailable", naming no time to come back
    overloaded,     // "service unavailable", with Retry-After: 1
    throttled,  // the feed's own "使用人数过多，请稍后再试" (code -10001), a sound answer
    invalid_utf8,       // a byte 0xFF where a feed page's markup begins, the page else intact
    reset_mid_body,     // half of the answer, then the connection is closed
    redirect_loop,      // a redirect to the same address, every time
    session_expired,    // the feed no longer accepts the login
    always_items,       // the probe finds items at every offset
    never_items,        // the probe finds no item at any offset
    repeat_first_page,  // the feed page at offset 0, whatever offset was asked
};

// `fault` on the requests of `endpoint` numbered `first` to `first + count - 1` (from 1).
struct FaultRule {
    Endpoint endpoint;
    Fault fault;
    std::size_t first = 1;
    std::size_t count = static_cast<std::size_t>(-1);
};

// What the feed pages (requests of more than 10 items) brought: the offsets asked for, those
// answered soundly, and the indices of the items those sound answers carried.
struct FeedPageReport {
    std::set<std::size_t> requested_offsets;
    std::set<std::size_t> served_offsets;
    std::set<std::size_t> served_items;
};

struct SimOptions {
    std::size_t feed_items = 250;
    std::uint64_t seed = 1;
    int polls_before_outcome = 3;  // polls answered "not expired" / "being confirmed" first
    QrOutcome outcome = QrOutcome::success;
    bool quote_fails = false;  // the quote service answers 500
    bool feed_fails = false;   // every feed request answers 500 with an error page
    std::string login_uin = "10001";
    std::string nickname = "测试用户";
    std::string announcement = {};         // served in place of the project's announcement when set
    int port = 0;                          // 0 picks a free port
    std::chrono::milliseconds latency{0};  // added to every answer
    bool nickname_without_data = false;    // the nickname service answers {"code":404}
    bool quote_not_json = false;           // the quote service answers 200 with a non-JSON body
    int qr_fetch_status = 200;             // another status makes the QR fetch fail
    bool success_without_ptsigx = false;   // the success answer carries no "ptsigx="
    bool success_empty_ptsigx = false;     // the success answer carries "ptsigx=&"
    int picture_status = 200;     // another status answers every picture with an error page
    bool pictures_stall = false;  // pictures send their headers, then no byte until stop()
                                  // or until the client hangs up
    // The feed's pictures come as JPEG, PNG, GIF, WebP or a page that is no picture, chosen by
    // each address (images.h, picture_kind_of); otherwise every picture is a PNG.
    bool mixed_picture_formats = false;
    std::vector<FaultRule> faults = {};  // the first rule that matches a request applies
    std::chrono::milliseconds stall_for{40000};
    // The feed's display times are written against the local clock at the start, so that every
    // item lies in the past (the demo), instead of against a fixed moment (deterministic tests).
    bool feed_dated_now = false;
    // Every display time names its day and minute, never a count back from the reader's clock:
    // harvests at different moments read the same times.
    bool feed_clock_times = false;
};

class Simulator {
  public:
    explicit Simulator(SimOptions options = {});
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Starts listening on 127.0.0.1 and returns once requests are accepted.
    void start();
    void stop();

    int port() const;
    std::string root() const;  // "http://127.0.0.1:{port}"

    // Every protocol deviation seen so far, one line each.
    std::vector<std::string> violations() const;
    // How many requests reached `path` (the path alone, without the query).
    std::size_t request_count(std::string_view path) const;
    // Connections that carried requests, told apart by the client's address and port.
    std::size_t connection_count() const;
    // "GET {path}?{query}" of every request, in arrival order.
    std::vector<std::string> request_log() const;
    // Every cookie name and value it handed out (the login's secrets), to check for leaks.
    std::map<std::string, std::string> issued_cookies() const;
    // Every cookie handed out as (name, value), in order, earlier values included.
    std::vector<std::pair<std::string, std::string>> issued_cookie_history() const;
    FeedPageReport feed_page_report() const;
    // New posts appear: `count` more items stand before the first one, newest first, from the
    // next feed request on.
    void add_items_on_top(std::size_t count);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kelpmoor::sim
