#include "multipart.h"

#include <algorithm>

namespace tomelo::service {
namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// The value of `key="..."` (or key=value) inside a header value.
std::string Parameter(std::string_view header, std::string_view key) {
    // Lower-casing works byte by byte, so a position found here is also valid in header, from
    // which the value is taken with its case kept.
    std::string lower = Lower(header);
    size_t at = 0;
    std::string needle = std::string(key) + "=";
    while ((at = lower.find(needle, at)) != std::string::npos) {
        // The character before the match must start a parameter; otherwise a search for "name="
        // would stop inside "filename=".
        if (at == 0 || lower[at - 1] == ' ' || lower[at - 1] == ';') break;
        at += needle.size();
    }
    if (at == std::string::npos) return {};
    std::string_view rest = header.substr(at + needle.size());
    if (!rest.empty() && rest[0] == '"') {
        size_t end = rest.find('"', 1);
        return std::string(
            rest.substr(1, end == std::string_view::npos ? rest.size() - 1 : end - 1));
    }
    size_t end = rest.find(';');
    std::string value(rest.substr(0, end));
    while (!value.empty() && value.back() == ' ') value.pop_back();
    return value;
}

}  // namespace

std::optional<std::string> MultipartBoundary(std::string_view content_type) {
    // Only the start is compared, because parameters follow the type.
    if (Lower(content_type).rfind("multipart/form-data", 0) != 0) return std::nullopt;
    std::string boundary = Parameter(content_type, "boundary");
    if (boundary.empty() || boundary.size() > 200) return std::nullopt;
    return boundary;
}

std::optional<std::vector<FormPart>> ParseMultipart(std::string_view body,
                                                    std::string_view boundary) {
    MultipartReader reader(boundary, [](FormPart& part, size_t, std::string_view content) {
        part.content.append(content);
        return true;
    });
    if (!reader.Feed(body)) return std::nullopt;
    return reader.Finish();
}

MultipartReader::MultipartReader(std::string_view boundary, Sink sink)
    : delimiter_("--" + std::string(boundary)),
      separator_("\r\n" + delimiter_),
      sink_(std::move(sink)) {}

bool MultipartReader::Feed(std::string_view data) {
    if (state_ == State::Broken) return false;
    if (state_ == State::Done) return true;  // what follows the closing boundary is ignored
    pending_.append(data);
    while (Step()) {
    }
    return state_ != State::Broken;
}

std::optional<std::vector<FormPart>> MultipartReader::Finish() {
    if (state_ != State::Done) return std::nullopt;
    return std::move(parts_);
}

// One step on the pending bytes; false when it needs more of them (or the reading ended).
bool MultipartReader::Step() {
    switch (state_) {
        case State::Start:
            if (pending_.size() < delimiter_.size()) {
                if (delimiter_.compare(0, pending_.size(), pending_) != 0) state_ = State::Broken;
                return false;
            }
            if (pending_.compare(0, delimiter_.size(), delimiter_) != 0) {
                state_ = State::Broken;
                return false;
            }
            pending_.erase(0, delimiter_.size());
            state_ = State::AfterDelimiter;
            return true;
        case State::AfterDelimiter:
            if (pending_.size() < 2) return false;
            if (pending_.compare(0, 2, "--") == 0) {
                state_ = State::Done;
                pending_.clear();
                return false;
            }
            if (pending_.compare(0, 2, "\r\n") != 0) {
                state_ = State::Broken;
                return false;
            }
            pending_.erase(0, 2);
            state_ = State::Head;
            return true;
        case State::Head: {
            size_t end = pending_.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (pending_.size() > kMaxPartHead) state_ = State::Broken;
                return false;
            }
            if (end > kMaxPartHead || !ReadHead(std::string_view(pending_).substr(0, end))) {
                state_ = State::Broken;
                return false;
            }
            pending_.erase(0, end + 4);
            state_ = State::Content;
            return true;
        }
        case State::Content: {
            size_t at = pending_.find(separator_);
            // Without the separator, all but its possible beginning at the end is content.
            size_t content = at != std::string::npos ? at
                             : pending_.size() >= separator_.size()
                                 ? pending_.size() - (separator_.size() - 1)
                                 : 0;
            if (content && !sink_(parts_.back(), parts_.size() - 1,
                                  std::string_view(pending_).substr(0, content))) {
                state_ = State::Broken;
                return false;
            }
            if (at == std::string::npos) {
                pending_.erase(0, content);
                return false;
            }
            pending_.erase(0, at + separator_.size());
            state_ = State::AfterDelimiter;
            return true;
        }
        case State::Done:
        case State::Broken:
            return false;
    }
    return false;
}

bool MultipartReader::ReadHead(std::string_view head) {
    FormPart part;
    bool disposition = false;
    size_t line_start = 0;
    while (line_start <= head.size()) {
        size_t line_end = head.find("\r\n", line_start);
        if (line_end == std::string_view::npos) line_end = head.size();
        std::string_view line = head.substr(line_start, line_end - line_start);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) return false;
        std::string name = Lower(line.substr(0, colon));
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value[0] == ' ') value.remove_prefix(1);
        if (name == "content-disposition") {
            if (Lower(value).rfind("form-data", 0) != 0) return false;
            part.name = Parameter(value, "name");
            part.filename = Parameter(value, "filename");
            disposition = true;
        } else if (name == "content-type") {
            part.content_type = std::string(value);
        }
        line_start = line_end + 2;
    }
    if (!disposition || part.name.empty()) return false;
    parts_.push_back(std::move(part));
    return true;
}

}  // namespace tomelo::service
