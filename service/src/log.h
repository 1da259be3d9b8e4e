// The service's log: one line per event on standard error, each with the local time first.
// Safe from any thread; lines never interleave.
#pragma once

#include <string>

namespace tomelo::service {

void LogLine(const std::string& text);

}  // namespace tomelo::service
