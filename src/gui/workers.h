// The window's worker threads: every blocking call (QR fetch, polls, harvest, quote,
// announcement, pictures) runs here, never on the UI thread. The owner waits for them all when it
// goes, after it has cancelled their work.
#pragma once

#include <QThreadPool>
#include <functional>

namespace kelpmoor::ui {

class Workers {
  public:
    Workers();
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    void run(std::function<void()> work);
    // Blocks until every started work has returned.
    void wait_for_all();

  private:
    QThreadPool pool_;
};

}  // namespace kelpmoor::ui
