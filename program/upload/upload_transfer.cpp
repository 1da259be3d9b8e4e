#include "upload/upload_transfer.h"

#include <algorithm>
#include <vector>

#include "shell/helpers.h"
#include "shell/text.h"

namespace {

bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

std::string EncodeBytes(const std::string& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(bytes.size() * 3);
    for (const char byte : bytes) {
        // Plain char may be signed, and a negative value would index outside kHex. As unsigned,
        // "é" (bytes C3 A9) becomes "%C3%A9".
        const auto c = static_cast<unsigned char>(byte);
        if (Unreserved(c)) {
            encoded.push_back(static_cast<char>(c));
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[c >> 4]);
            encoded.push_back(kHex[c & 15]);
        }
    }
    return encoded;
}

std::string Field(const char* name, const std::wstring& value) {
    return std::string(name) + "=" + PercentEncode(value);
}

// Whether a field name is one the category chooser writes: "bookCategoryId", or "level" with a
// level number and "category" ("level1category").
bool IsCategoryFieldName(const std::wstring& name) {
    if (name == L"bookCategoryId") {
        return true;
    }
    const std::wstring prefix = L"level";
    const std::wstring suffix = L"category";
    if (name.size() <= prefix.size() + suffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    const std::wstring number =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    return number.size() <= 3 && number[0] != L'0' &&
           std::all_of(number.begin(), number.end(),
                       [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// The category query's fields as they were built ("bookCategoryId=3&level1category=17"), each
// value encoded; only the category fields pass, so that a stored text cannot add any other.
void AppendCategoryFields(const std::wstring& query, std::vector<std::string>& fields) {
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find(L'&', start);
        if (end == std::wstring::npos) {
            end = query.size();
        }
        const std::wstring piece = query.substr(start, end - start);
        const size_t equals = piece.find(L'=');
        const std::wstring name = piece.substr(0, equals);
        if (IsCategoryFieldName(name)) {
            fields.push_back(PercentEncode(name) + "=" +
                             (equals == std::wstring::npos
                                  ? std::string()
                                  : PercentEncode(piece.substr(equals + 1))));
        }
        start = end + 1;
    }
}

// A reply body held as text up to a bound; a reply that announces more is refused before any of
// its body is read (the exchange then fails: no status).
class BoundedText : public BodySink {
public:
    bool Begin(int, int32_t announced) override {
        return announced >= 0 && announced <= kMaxUploadReply;
    }
    bool Write(const uint8_t* bytes, int32_t count) override {
        text_.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
        return true;
    }
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

std::string Joined(const std::vector<std::string>& fields) {
    std::string text;
    for (const std::string& field : fields) {
        if (!text.empty()) {
            text.push_back('&');
        }
        text += field;
    }
    return text;
}

}  // namespace

std::string PercentEncode(const std::wstring& value) {
    return EncodeBytes(WideToUtf8(value.c_str()));
}

std::string PublicationForm(const UploadItem& item, const std::wstring& tempName) {
    std::vector<std::string> fields;
    fields.push_back(Field("bookName", item.name));
    // The wire value is inverted, and any value of shared other than 1 counts as not shared.
    fields.push_back(std::string("shareStatus=") + (item.shared == 1 ? "0" : "1"));
    AppendCategoryFields(item.categoryQuery, fields);
    fields.push_back(Field("tags", item.tags));
    fields.push_back(Field("introduction", item.introduction));
    fields.push_back(Field("author", item.author));
    fields.push_back(Field("authorintroduction", item.authorIntroduction));
    fields.push_back("publishId=-1");
    fields.push_back(Field("publisher", item.publisher));
    fields.push_back(Field("tempFile", tempName));
    return Joined(fields);
}

UploadProgress ComputeProgress(int32_t passed, int32_t total, int32_t piece, uint32_t now,
                               uint32_t start, uint32_t lastReport) {
    UploadProgress report;
    report.total = total;
    report.done = std::min(passed, total);
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    const uint32_t dt = now - lastReport;
    if (dt != 0) {
        // Widened to 64 bits because a piece above 2,147,483 bytes times 1000 overflows 32 bits. A
        // piece of 100000 bytes after 500 ms gives 200000 bytes per second.
        const int64_t speed = static_cast<int64_t>(piece) * 1000 / static_cast<int64_t>(dt);
        report.hasSpeed = true;
        report.speed = FormatByteSize(static_cast<uint64_t>(std::max<int64_t>(speed, 0)),
                                      {L"B/s", L"KB/s", L"MB/s", L"GB/s", L"TB/s"});
    }
    report.elapsed = FormatDuration(static_cast<int32_t>(now - start));
    double remaining = 0;
    if (piece > 0) {
        // Pieces still to come times the time the last one took: with 600000 bytes left, pieces of
        // 100000 and dt 500, that is 6 * 500 = 3000 ms. An empty piece leaves the estimate at 0.
        remaining = static_cast<double>(static_cast<int64_t>(total) - passed) / piece * dt;
    }
    // Keeps the cast below within int32_t, since converting an out-of-range double is undefined;
    // it also turns a negative estimate into 0 when passed exceeds total.
    remaining = std::clamp(remaining, 0.0, 2147483647.0);
    report.remaining = FormatDuration(static_cast<int32_t>(remaining));
    return report;
}

int SendUploadFile(const std::string& baseAddress, const std::wstring& path,
                   INet::ProgressCallback progress, void* userData, const tomelo::StopToken& stop,
                   std::wstring& tempName) {
    BoundedText reply;
    INet net;
    net.SetStopToken(stop);
    net.SetBodySink(&reply);
    std::wstring head;
    std::wstring body;
    const std::string url = baseAddress + kUploadFilePath;
    net.PostFile(url.c_str(), path, kUploadBoundary, head, userData, progress, kUploadChunk, body,
                 nullptr);
    tempName = TrimmedText(MultiByteToWide(NarrowCodePage(), reply.Text()));
    return HttpStatus(head);
}

int SendPublication(const std::string& baseAddress, const std::string& cookie,
                    const std::string& form, const tomelo::StopToken& stop) {
    BoundedText reply;
    INet net;
    net.SetStopToken(stop);
    net.SetBodySink(&reply);
    const bool cookieSafe = std::none_of(cookie.begin(), cookie.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    if (cookieSafe) {
        net.SetExtraHeader(("Cookie: __user=" + cookie + "\r\n").c_str());
    }
    std::wstring head;
    std::wstring body;
    const std::string url = baseAddress + kPublishPath;
    net.Request(true, url.c_str(), form.c_str(), head, nullptr, nullptr, kUploadChunk, body,
                nullptr);
    return HttpStatus(head);
}
