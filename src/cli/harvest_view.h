// The harvest as the command line shows it: texts and progress on the console.
#pragma once

#include "cli/console.h"
#include "harvest/harvest_driver.h"
#include "session/login_user.h"

namespace kelpmoor::cli {

class HarvestView : public HarvestObserver, public LoginUserObserver {
  public:
    explicit HarvestView(Console& console) : console_(console) {}

    void progress_text(const std::string& text) override;
    void progress(double fraction, std::int64_t page, std::int64_t total_pages,
                  std::size_t items_so_far) override;
    // The command line keeps no client storage between runs.
    void store_message_count(const std::string&, std::int64_t) override {}
    void clear_page() override;
    void nickname_known(const std::string& nickname) override;

  private:
    Console& console_;
};

}  // namespace kelpmoor::cli
