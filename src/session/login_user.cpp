#include "session/login_user.h"

#include <stdexcept>

#include "output/result_dir.h"
#include "service/side_services.h"
#include "service/uin.h"

namespace kelpmoor {

void get_login_user_info(const SessionStore& session, ContentStore& store,
                         LoginUserObserver& observer) {
    const auto cookies = session.user_cookies();
    if (!cookies) throw std::runtime_error("没有登录凭据");
    const auto uin_cookie = cookies->find("uin");
    if (uin_cookie == cookies->end()) throw std::runtime_error("登录凭据中没有 QQ 号");
    const std::string uin = normalize_uin(uin_cookie->second);
    if (!is_qq_number(uin)) throw std::runtime_error("登录凭据中的 QQ 号无效");
    const auto answer = lookup_nickname(uin);
    observer.avatar_known(avatar_address(uin));
    const std::string nickname = nickname_from(answer);
    observer.nickname_known(nickname);
    store.set_now_login_user(std::make_shared<User>(uin, nickname));
}

HarvestOutcome run_post_login(const SessionStore& session, ContentStore& store,
                              LoginUserObserver& user_observer, HarvestObserver& harvest_observer,
                              const CancelToken& cancel) {
    get_login_user_info(session, store, user_observer);
    if (cancel.cancelled()) return HarvestOutcome::cancelled;
    create_user_dir(store);
    return create_card_list_view(session, store, harvest_observer, cancel);
}

}  // namespace kelpmoor
