// One HTTP GET with everything passed explicitly: no cookie, header or option carries over from
// one request to the next; only open connections are kept, per thread, for the next request.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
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
    // Requests whose service sets no bounds of its own keep these, so no thread waits forever
    // and no answer grows without end.
    std::chrono::milliseconds connect_timeout{10000};
    std::chrono::milliseconds read_timeout{30000};  // bounds each wait for data
    std::chrono::milliseconds deadline{120000};     // bounds the whole transfer, redirects included
    std::size_t max_body = 50 * 1024 * 1024;  // bytes of the body once content coding is undone
    CancelToken cancel = {};                  // aborts the transfer at once when cancelled
};

struct HttpResponse {
    long status = 0;
    CookieMap cookies;    // set by this response; the last value of a name wins
    std::string body;     // bytes, content coding undone
    std::string charset;  // declared by Content-Type, lower case; empty when none
    std::optional<std::chrono::seconds> retry_after;  // the delay Retry-After asks for, if any
};

// A transport failure: no connection, a time-out, a broken transfer, a body over its cap.
class HttpError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The body grew beyond the request's `max_body`.
class HttpTooLarge : public HttpError {
  public:
    using HttpError::HttpError;
};

// The request's cancel token ended the transfer.
class HttpCancelled : public HttpError {
  public:
    using HttpError::HttpError;
};

// Throws HttpError on a transport failure (HttpCancelled when cancelled); any status is a
// response. A cookie whose name or value holds CR, LF or NUL is left out of the request.
HttpResponse http_get(const HttpRequest& request);

// Closes the connections that this thread keeps open for its later requests.
void close_kept_connections();

}  // namespace kelpmoor
