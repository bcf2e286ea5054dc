/*
 * Wraps each observer in one that also archives the harvest, keeps a weak pointer to the newest
 * wrapper, and logs that one's archive failure when asked after the harvest.
 */
#include "app/window_archiving.h"

#include "model/log.h"

namespace kelpmoor::ui {

LoginController::ObserverWrap WindowArchiving::wrap() {
    return [this](std::shared_ptr<SessionObserver> shown) -> std::shared_ptr<SessionObserver> {
        auto archiving = std::make_shared<ArchivingObserver>(std::move(shown), store_);
        // Held weakly, so this class never prolongs a finished observer's life.
        latest_ = archiving;
        return archiving;
    };
}

void WindowArchiving::report() const {
    const std::shared_ptr<ArchivingObserver> latest = latest_.lock();
    if (!latest) return;
    const std::string failure = latest->last_archive().failure;
    if (!failure.empty()) log(failure + "；本次获取的内容只保存在内存中", "ERROR");
}

}  // namespace kelpmoor::ui
