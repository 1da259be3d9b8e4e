#include "main/command_router.h"

namespace mainwin {

bool CommandRouter::Declare(std::span<const UINT> commands, Handler handler) {
    for (UINT command : commands) {
        if (Owns(command)) {
            return false;
        }
    }
    for (UINT command : commands) {
        routes_.emplace(command, handler);
    }
    return true;
}

bool CommandRouter::Route(UINT command) const {
    const auto found = routes_.find(command);
    if (found == routes_.end()) {
        return false;
    }
    found->second(command);
    return true;
}

}  // namespace mainwin
