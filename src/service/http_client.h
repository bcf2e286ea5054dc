// One HTTP GET with everything passed explicitly: nothing is shared between requests.
#pragma once

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/cancel_token.h"

namespace kelpmoor {

using CookieMap = std::map<std::string, std::string>;
using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string url;
    CookieMap cookies = {};   // sent in full as one Cookie header
    HeaderList headers = {};  // replace the client's standard header of the same name
    bool follow_redirects = true;
    // Requests whose service sets no time-out of its own keep these, so no thread waits forever.
    std::chrono::milliseconds connect_timeout{10000};
    std::chrono::milliseconds read_timeout{30000};  // bounds each wait for data
    CancelToken cancel = {};                        // aborts the transfer when cancelled
};

struct HttpResponse {
    long status = 0;
    CookieMap cookies;    // set by this response; the last value of a name wins
    std::string body;     // bytes, content coding undone
    std::string charset;  // declared by Content-Type, lower case; empty when none
};

// A transport failure: no connection, a time-out, a broken transfer.
class HttpError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Throws HttpError on a transport failure; any status is a response.
HttpResponse http_get(const HttpRequest& request);

}  // namespace kelpmoor
