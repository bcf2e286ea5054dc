// A local stand-in for every outside service on 127.0.0.1: QR login, completion, feed pages,
// nickname, quote, announcement, avatars and pictures. It checks each request it receives and
// records every deviation from what the real services expect.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelpmoor::sim {

enum class QrOutcome { success, expired, refused };

struct SimOptions {
    std::size_t feed_items = 250;
    std::uint64_t seed = 1;
    int polls_before_outcome = 3;  // polls answered "not expired" / "being confirmed" first
    QrOutcome outcome = QrOutcome::success;
    bool quote_fails = false;  // the quote service answers 500
    bool feed_fails = false;   // every feed request answers 500 with an error page
    std::string login_uin = "10001";
    std::string nickname = "测试用户";
    int port = 0;                          // 0 picks a free port
    std::chrono::milliseconds latency{0};  // added to every answer
    bool nickname_without_data = false;    // the nickname service answers {"code":404}
    bool quote_not_json = false;           // the quote service answers 200 with a non-JSON body
    int qr_fetch_status = 200;             // another status makes the QR fetch fail
    bool success_without_ptsigx = false;   // the success answer carries no "ptsigx="
    bool success_empty_ptsigx = false;     // the success answer carries "ptsigx=&"
    std::vector<std::size_t> broken_pages =
        {};  // harvest pages (offset / 100) answered with bytes that are not UTF-8
    int picture_status = 200;     // another status answers every picture with an error page
    bool pictures_stall = false;  // pictures send their headers, then no byte until stop()
                                  // or until the client hangs up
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

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kelpmoor::sim
