#include "log.h"

#include <cstdio>
#include <mutex>

#include "store.h"

namespace tomelo::service {

void LogLine(const std::string& text) {
    static std::mutex mutex;
    std::string line = LocalTimeText(NowSeconds()) + " " + text + "\n";
    std::lock_guard lock(mutex);
    std::fputs(line.c_str(), stderr);
}

}  // namespace tomelo::service
