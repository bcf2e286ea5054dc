// The login's secrets, in memory only: the QR signature and the user cookies.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "service/http_client.h"

namespace kelpmoor {

class SessionStore {
  public:
    std::optional<std::string> qrsig() const {
        std::lock_guard lock(mutex_);
        return qrsig_;
    }
    void set_qrsig(std::optional<std::string> value) {
        std::lock_guard lock(mutex_);
        qrsig_ = std::move(value);
    }
    std::optional<CookieMap> user_cookies() const {
        std::lock_guard lock(mutex_);
        return user_cookies_;
    }
    void set_user_cookies(CookieMap cookies) {
        std::lock_guard lock(mutex_);
        user_cookies_ = std::move(cookies);
    }
    // Forgets a login that could not be set up, so the next login starts afresh.
    void clear_user_cookies() {
        std::lock_guard lock(mutex_);
        user_cookies_.reset();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        qrsig_.reset();
        user_cookies_.reset();
    }

  private:
    mutable std::mutex mutex_;
    std::optional<std::string> qrsig_;
    std::optional<CookieMap> user_cookies_;
};

}  // namespace kelpmoor
