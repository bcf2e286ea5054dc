// The login and the harvest as the command line shows them: status changes, the login user, the
// result directory and the progress on the console.
#pragma once

#include <string>

#include "cli/console.h"
#include "model/content_store.h"
#include "session/session_observer.h"

namespace kelpmoor::cli {

class HarvestView : public SessionObserver {
  public:
    HarvestView(Console& console, const ContentStore& store) : console_(console), store_(store) {}

    // Shows each new status text once.
    void status_changed(const std::string& text) override;
    // The command line's progress state needs a result directory; without one it refuses, and
    // the login ends before the harvest.
    std::optional<std::string> show_login_content() override;
    void nickname_known(const std::string& nickname) override;

    void progress_text(const std::string& text) override;
    void progress(double fraction, std::int64_t page, std::int64_t total_pages,
                  std::size_t items_so_far) override;
    // Ends the progress line.
    void harvest_ended(const HarvestOutcome& outcome) override;

    // What the post-login sequence reached; read once the poll that ran it has returned.
    bool dir_ready() const { return dir_ready_; }

  private:
    Console& console_;
    const ContentStore& store_;
    std::string status_;
    bool dir_ready_ = false;
};

}  // namespace kelpmoor::cli
