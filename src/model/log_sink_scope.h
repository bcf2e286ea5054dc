// Installs a log sink for the lifetime of a scope and puts the previous one back after it.
#pragma once

#include <utility>

#include "model/log.h"

namespace kelpmoor {

class LogSinkScope {
  public:
    explicit LogSinkScope(LogSink sink) : previous_(set_log_sink(std::move(sink))) {}
    ~LogSinkScope() { set_log_sink(std::move(previous_)); }
    LogSinkScope(const LogSinkScope&) = delete;
    LogSinkScope& operator=(const LogSinkScope&) = delete;

  private:
    LogSink previous_;
};

}  // namespace kelpmoor
