// What a document may make a converter read, and how much. A document from outside names
// pictures by path or address; the packer's readers would open such a path as it stands. These
// readers put the document in front of them so that it reaches no file but what is allowed: for
// an uploaded document only its own archive or data URIs, for the administrator's own file also
// pictures in its folder (never through "..", an absolute path, a link or a device). They also
// bound what would make a reader grow or run without end: line lengths, and the text an EPUB's
// spine adds up to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "document.h"

namespace tomelo::service {

// Where the pictures of a Markdown document may come from.
enum class PictureSource {
    DataOnly,    // a document from outside: data URIs only; other pictures are left out
    BesideFile,  // the administrator's own file: also regular files in its folder or below
};

struct InputLimits {
    // Longest line of a Markdown or text document and longest run of text without a space in
    // converted HTML: the packer breaks such a run in time that grows with its square.
    size_t line_bytes = size_t(256) << 10;
    // Largest picture a document may carry or name.
    size_t picture_bytes = size_t(32) << 20;
    // Largest total of the chapters an EPUB's spine names, counted as often as it names them.
    uint64_t epub_text_bytes = uint64_t(256) << 20;
};

// Outcome of a refused input: the reason in words for the account's home page or the
// administrator, and whether a limit (rather than damage) refused it.
struct InputRefusal {
    std::string reason;
    bool over_limit = false;
};

// Markdown through the packer's reader with every picture line replaced first: a data URI
// becomes a file of a scratch folder (made in TMPDIR, else /tmp, and removed afterwards), a path
// is read only as `source` allows. Nothing when the document is refused (with `refusal`).
std::optional<pack::Document> ReadMarkdownDocument(const std::filesystem::path& file,
                                                   PictureSource source, const InputLimits& limits,
                                                   InputRefusal* refusal);

// Plain text through the packer's reader, after its line lengths are checked.
std::optional<pack::Document> ReadTextDocument(const std::filesystem::path& file,
                                               const InputLimits& limits, InputRefusal* refusal);

// EPUB through the packer's reader, after the spine's total is checked.
std::optional<pack::Document> ReadEpubDocument(const std::filesystem::path& file,
                                               const InputLimits& limits, InputRefusal* refusal);

// The bytes of a "data:...;base64,..." address; nothing for anything else or over `max_bytes`.
std::optional<std::string> DataUriBytes(std::string_view uri, size_t max_bytes);

// Reads `relative` inside `folder`: a relative path without "..", every step a real folder (no
// link), the end a regular file (no link, device or pipe) of at most `max_bytes`. Nothing, with
// `why`, otherwise.
std::optional<std::string> ReadFileBeneath(const std::filesystem::path& folder,
                                           const std::string& relative, size_t max_bytes,
                                           std::string* why);

// The longest run of bytes without a line break (`lines`) or without any white space.
size_t LongestLine(std::string_view text);
size_t LongestWord(std::string_view text);

}  // namespace tomelo::service
