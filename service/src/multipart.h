// Reading of multipart/form-data bodies as the program writes them (its closing boundary has no
// line break after it).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tomelo::service {

struct FormPart {
    std::string name;
    std::string filename;
    std::string content_type;
    std::string content;
};

// The boundary parameter of a multipart/form-data content type; nothing for another type.
std::optional<std::string> MultipartBoundary(std::string_view content_type);

// The parts of the body; nothing when the body does not follow the layout.
std::optional<std::vector<FormPart>> ParseMultipart(std::string_view body,
                                                    std::string_view boundary);

// Reads a multipart body piece by piece, as it arrives: each part's head is kept (at most
// kMaxPartHead bytes), its content goes to the sink as it comes, so that a large file part is
// never held whole. Not thread-safe; one body per reader.
class MultipartReader {
public:
    static constexpr size_t kMaxPartHead = 8 << 10;
    // Receives the content of the current part (number `index`, counted from 0) piece by
    // piece; false stops the reading (Feed then fails).
    using Sink = std::function<bool(FormPart& part, size_t index, std::string_view content)>;
    MultipartReader(std::string_view boundary, Sink sink);

    // The next piece of the body; false once the body breaks the layout or the sink stopped.
    bool Feed(std::string_view data);
    // After the last piece: the parts (their content as the sink left it), when the body ended
    // with the closing boundary; nothing otherwise.
    std::optional<std::vector<FormPart>> Finish();

private:
    enum class State { Start, AfterDelimiter, Head, Content, Done, Broken };
    bool Step();
    bool ReadHead(std::string_view head);

    std::string delimiter_, separator_;
    Sink sink_;
    State state_ = State::Start;
    std::string pending_;  // bytes not yet consumed
    std::vector<FormPart> parts_;
};

}  // namespace tomelo::service
