// Every harvest of the window kept in the account's archive: the login pages' observers wrapped
// so that each harvest writes the archive as its pages arrive, and the status line told at the
// end when it could not.
#pragma once

#include <memory>

#include "archive/archiving_observer.h"
#include "login/login_controller.h"
#include "model/content_store.h"

namespace kelpmoor::ui {

class WindowArchiving {
  public:
    // `store` outlives every observer this makes.
    explicit WindowArchiving(ContentStore& store) : store_(store) {}

    // The wrap for LoginController::wrap_observers; on the UI thread.
    LoginController::ObserverWrap wrap();

    // After a harvest has ended, on the UI thread: when the latest harvest could not write the
    // archive, the status line says so last, over the harvest's own closing lines.
    void report() const;

  private:
    ContentStore& store_;
    // The newest page's: the only one whose login or harvest can still run.
    std::weak_ptr<ArchivingObserver> latest_;
};

}  // namespace kelpmoor::ui
