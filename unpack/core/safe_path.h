// Decides whether an entry name may be written below the destination folder.
#pragma once

#include <string>
#include <vector>

namespace unpack {

// Splits an entry name (UTF-8; '/' and '\' both separate folders) into folder and file names
// that stay inside the destination on every platform. Refuses absolute paths, drive letters,
// UNC paths, ".." components, device names (CON, NUL, COM1, ...), names Windows cannot hold
// (reserved characters, trailing dots or spaces) and invalid UTF-8; `reason` says why.
bool SafeComponents(const std::string& name, std::vector<std::string>& components,
                    std::string& reason);

// Makes a name printable on one line: control characters become '?'.
std::string Printable(const std::string& name);

}  // namespace unpack
