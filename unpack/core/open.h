// Recognises a RAR archive (also behind a self-extractor) and opens the right reader.
#pragma once

#include <memory>
#include <string>

#include "archive.h"

namespace unpack {

enum class Format { Unknown, Rar4, Rar5 };

// Looks for the signature at the start, or within the first megabytes after an executable
// prefix. False when none is found.
bool FindSignature(Input& input, Format& format, uint64_t& offset);

// Null with `error` and `message` set when the input is no archive we can read.
std::unique_ptr<Archive> OpenArchive(Input& input, const Limits& limits, Error& error,
                                     std::string& message, Format* format = nullptr);

}  // namespace unpack
