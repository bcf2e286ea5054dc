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
    // A new QR code starts a new login, which may be completed once more.
    void set_qrsig(std::optional<std::string> value) {
        std::lock_guard lock(mutex_);
        qrsig_ = std::move(value);
        completion_claimed_ = false;
    }
    std::optional<CookieMap> user_cookies() const {
        std::lock_guard lock(mutex_);
        return user_cookies_;
    }
    void set_user_cookies(CookieMap cookies) {
        std::lock_guard lock(mutex_);
        user_cookies_ = std::move(cookies);
    }
    // True for the first caller only, until the next QR code or clear(): several polls may see
    // the same successful login, and only one of them completes it.
    bool claim_completion() {
        std::lock_guard lock(mutex_);
        return !std::exchange(completion_claimed_, true);
    }
    void clear() {
        std::lock_guard lock(mutex_);
        qrsig_.reset();
        user_cookies_.reset();
        completion_claimed_ = false;
    }

  private:
    mutable std::mutex mutex_;
    std::optional<std::string> qrsig_;
    std::optional<CookieMap> user_cookies_;
    bool completion_claimed_ = false;
};

}  // namespace kelpmoor
