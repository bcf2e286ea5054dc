/*
 * Turns the stored user cookies into a login user, checking the number in the uin cookie before
 * the nickname service is asked.
 */
#include "session/login_user.h"

#include <stdexcept>

#include "service/service_addresses.h"
#include "service/side_services.h"
#include "service/uin.h"

namespace kelpmoor {

UserPtr get_login_user_info(const SessionStore& session, LoginUserObserver& observer,
                            const CancelToken& cancel) {
    const auto cookies = session.user_cookies();
    if (!cookies) throw std::runtime_error("没有登录凭据");
    const auto uin_cookie = cookies->find("uin");
    if (uin_cookie == cookies->end()) throw std::runtime_error("登录凭据中没有 QQ 号");
    const std::string uin = normalize_uin(uin_cookie->second);
    if (!is_qq_number(uin)) throw std::runtime_error("登录凭据中的 QQ 号无效");
    const auto answer = lookup_nickname(uin, cancel);
    // Reported before the nickname is read from the answer, so the observer still gets the avatar
    // if nickname_from throws.
    observer.avatar_known(avatar_address(uin));
    const std::string nickname = nickname_from(answer);
    observer.nickname_known(nickname);
    return std::make_shared<User>(uin, nickname);
}

}  // namespace kelpmoor
