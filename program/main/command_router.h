// Routes the main window's commands to whoever declared them: each view hands in the commands
// it owns with its handler, the window its own. A command is owned once.
#pragma once

#include <windows.h>

#include <functional>
#include <span>
#include <unordered_map>

namespace mainwin {

class CommandRouter {
public:
    using Handler = std::function<void(UINT command)>;

    // Declares the commands as the handler's; false (and nothing declared) when one of them has
    // an owner already.
    bool Declare(std::span<const UINT> commands, Handler handler);
    bool Declare(UINT command, Handler handler) { return Declare(std::span(&command, 1), handler); }
    // Runs the command's handler; false when nobody owns it.
    bool Route(UINT command) const;
    bool Owns(UINT command) const { return routes_.count(command) != 0; }

private:
    std::unordered_map<UINT, Handler> routes_;
};

}  // namespace mainwin
