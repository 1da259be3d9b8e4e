/*
 * Gives the unpack tests their expected results, scratch folders and a way to run the program.
 * LoadExpected reads expected.json through a small recursive parser and returns names, formats and
 * SHA-256 values, which tests compare with Sha256Hex of what they decoded or with a Tree of a
 * folder on disk. Sha256Hex is written out here, so the expected values are checked independently
 * of the code under test. RunUnpack has one version for Windows and one for POSIX; both return the
 * exit status with stdout and stderr merged.
 */
#include "test_support.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#endif

#include "fs.h"

namespace unpack::testing {
namespace fsys = std::filesystem;

namespace {

// SHA-256 round constants, used in order, one per round of the main loop in Sha256Hex.
constexpr uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// `n` must be from 1 to 31: with 0 or 32 one of the shifts would be by the full width, which is
// undefined.
uint32_t Rotr(uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

// A reader of the small JSON subset of expected.json: objects, arrays, strings, numbers.
struct Json {
    enum class Type { Null, String, Number, Array, Object } type = Type::Null;
    std::string text;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;
    // Returns null for a missing key or a value that is not an object, and the first match for a
    // repeated key. The pointer leads into this tree and is valid only while the tree lives
    // unchanged.
    const Json* Get(const std::string& key) const {
        for (const auto& m : members) {
            if (m.first == key) return &m.second;
        }
        return nullptr;
    }
};

class JsonParser {
public:
    explicit JsonParser(const std::string& s) : s_(s) {}
    // Reads one value at `p_` and leaves `p_` just after it; nested values recurse on the same
    // cursor. Empty text gives a Null value, and text after the first value is ignored.
    Json Parse() {
        Space();
        Json j;
        if (p_ >= s_.size()) return j;
        char c = s_[p_];
        if (c == '{') {
            j.type = Json::Type::Object;
            ++p_;
            Space();
            while (p_ < s_.size() && s_[p_] != '}') {
                std::string key = String();
                Space();
                ++p_;  // ':'
                j.members.emplace_back(key, Parse());
                Space();
                // The comma is optional, so a trailing one is accepted as well.
                if (p_ < s_.size() && s_[p_] == ',') ++p_;
                Space();
            }
            ++p_;
        } else if (c == '[') {
            j.type = Json::Type::Array;
            ++p_;
            Space();
            while (p_ < s_.size() && s_[p_] != ']') {
                j.items.push_back(Parse());
                Space();
                if (p_ < s_.size() && s_[p_] == ',') ++p_;
                Space();
            }
            ++p_;
        } else if (c == '"') {
            j.type = Json::Type::String;
            j.text = String();
        } else {
            j.type = Json::Type::Number;
            while (p_ < s_.size() && std::strchr("0123456789-+.eE", s_[p_])) j.text += s_[p_++];
        }
        return j;
    }

private:
    void Space() {
        while (p_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[p_]))) ++p_;
    }
    // Expects `p_` on the opening quote and leaves it after the closing one.
    std::string String() {
        std::string out;
        ++p_;  // '"'
        while (p_ < s_.size() && s_[p_] != '"') {
            if (s_[p_] == '\\' && p_ + 1 < s_.size()) {
                ++p_;
                if (s_[p_] == 'u' && p_ + 4 < s_.size()) {
                    unsigned cp = unsigned(std::stoul(s_.substr(p_ + 1, 4), nullptr, 16));
                    // Stops on the last hex digit; the ++p_ shared with the short escapes steps
                    // past it.
                    p_ += 4;
                    if (cp < 0x80) {
                        out += char(cp);
                    } else if (cp < 0x800) {
                        out += char(0xC0 | (cp >> 6));
                        out += char(0x80 | (cp & 0x3F));
                    } else {
                        out += char(0xE0 | (cp >> 12));
                        out += char(0x80 | ((cp >> 6) & 0x3F));
                        out += char(0x80 | (cp & 0x3F));
                    }
                } else {
                    out += s_[p_] == 'n' ? '\n' : s_[p_];
                }
                ++p_;
            } else {
                out += s_[p_++];
            }
        }
        ++p_;
        return out;
    }
    const std::string& s_;
    size_t p_ = 0;
};

}  // namespace

std::string Sha256Hex(const std::string& data) {
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::string m = data;
    // Taken from `data`, because the padding added to `m` must not count in the length.
    uint64_t bits = uint64_t(data.size()) * 8;
    // Pads to whole 64-byte blocks with the bit length in the last 8 bytes. "alpha" has 5 bytes:
    // 0x80 and 50 zeros make 56, and the length makes 64. A 56-byte message has no room left and
    // takes a second block.
    m += char(0x80);
    while (m.size() % 64 != 56) m += char(0);
    for (int i = 7; i >= 0; --i) m += char(uint8_t(bits >> (8 * i)));
    for (size_t off = 0; off < m.size(); off += 64) {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i) {
            const auto* p = reinterpret_cast<const uint8_t*>(m.data() + off + 4 * i);
            // SHA-256 words are big-endian; building them from bytes gives the same result on any
            // host.
            w[i] = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        }
        for (int i = 16; i < 64; ++i) {
            uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        // `k` is the eighth working variable, as `h` is already the state array.
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
        for (int i = 0; i < 64; ++i) {
            uint32_t t1 =
                k + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kK[i] + w[i];
            uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The shift runs from the last variable to the first, so each takes its neighbour's
            // old value; `t1` and `t2` must be computed before it.
            k = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
    }
    char hex[65];
    // Each call writes 8 digits and a NUL that the next call overwrites. The last NUL lands at
    // hex[64], which is why the buffer has 65 bytes.
    for (int i = 0; i < 8; ++i) std::snprintf(hex + 8 * i, 9, "%08x", h[i]);
    return std::string(hex, 64);
}

// A file that can't be opened gives an empty string, the same as an empty file.
std::string ReadFileBytes(const fsys::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFileBytes(const fsys::path& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), std::streamsize(data.size()));
}

fsys::path FixturesDir() {
#ifdef _WIN32
    // Under Wine the Unix root is drive Z:.
    return fsys::path(std::string("Z:") + TOMELO_SHARED_FIXTURES);
#else
    return fsys::path(TOMELO_SHARED_FIXTURES);
#endif
}

std::vector<ExpectedArchive> LoadExpected() {
    std::string text = ReadFileBytes(FixturesDir() / "rar" / "expected.json");
    // The parser refers to `text` without copying it, so `text` has to be a named variable. The
    // tree holds its own strings.
    Json root = JsonParser(text).Parse();
    std::vector<ExpectedArchive> out;
    const Json* valid = root.Get("valid");
    if (!valid) return out;
    for (const auto& [name, archive] : valid->members) {
        ExpectedArchive e;
        e.name = name;
        if (const Json* f = archive.Get("format")) e.format = f->text;
        if (const Json* files = archive.Get("files")) {
            for (const Json& file : files->items) {
                // Both values are read without a null check, so each item of "files" must have
                // "path" and "sha256".
                e.files[file.Get("path")->text] = file.Get("sha256")->text;
            }
        }
        out.push_back(std::move(e));
    }
    return out;
}

std::map<std::string, std::string> Tree(const fsys::path& root, bool hash) {
    std::map<std::string, std::string> out;
    for (auto it = fsys::recursive_directory_iterator(root); it != fsys::end(it); ++it) {
        // symlink_status looks at the link itself, so a link to a regular file is listed as
        // "special" and its target is not read.
        auto status = it->symlink_status();
        std::u8string rel = it->path().lexically_relative(root).generic_u8string();
        // Keys are UTF-8 with '/' on each platform, so they compare directly with archive names.
        // The copy through iterators is needed because char8_t strings don't convert to
        // std::string.
        std::string key(rel.begin(), rel.end());
        // Folders are left out, so an empty one doesn't show in the result.
        if (fsys::is_directory(status)) continue;
        if (!fsys::is_regular_file(status)) {
            out[key] = "special";
        } else {
            out[key] = hash ? Sha256Hex(ReadFileBytes(it->path())) : "file";
        }
    }
    return out;
}

TempDir::TempDir() {
    std::random_device rd;
    path_ = fsys::temp_directory_path() /
            ("unpack-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    fsys::create_directories(path_);
}

TempDir::~TempDir() {
    // The overload with an error code doesn't throw on file system errors; an exception leaving a
    // destructor would end the test program.
    std::error_code ec;
    fsys::remove_all(path_, ec);
}

bool HaveRar4() {
#ifdef UNPACK_HAVE_RAR4
    return true;
#else
    return false;
#endif
}

#ifdef _WIN32

namespace {
// Quotes one argument the way the C runtime splits command lines.
std::wstring Quote(const std::wstring& arg) {
    // An empty argument must be quoted, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            // Backslashes are held back until the next character is known, because they are
            // special only before a quote.
            ++backslashes;
        } else if (c == L'"') {
            // Doubles the held backslashes and adds one for the quote: \" becomes \\\".
            out.append(2 * backslashes + 1, L'\\');
            out += c;
            backslashes = 0;
        } else {
            out.append(backslashes, L'\\');
            out += c;
            backslashes = 0;
        }
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}
}  // namespace

ProgramResult RunUnpack(const std::vector<std::string>& args) {
    ProgramResult result;
    TempDir temp;
    std::wstring log = (temp.path() / "output.txt").wstring();
    // TRUE makes the log handle inheritable; without it the child could not write to it.
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE out = CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    std::wstring exe = fs::Widen(UNPACK_PROGRAM);
    std::wstring line = Quote(exe);
    for (const auto& a : args) line += L" " + Quote(fs::Widen(a));
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = out;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    // CreateProcessW may change the command line in place, so it gets the string's own writable
    // buffer.
    if (CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                       &pi)) {
        WaitForSingleObject(pi.hProcess, 60000);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        result.status = int(code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    // Closed before the folder goes: Windows doesn't delete a file held open without delete
    // sharing, and `temp` is removed on return.
    CloseHandle(out);
    result.output = ReadFileBytes(temp.path() / "output.txt");
    return result;
}

#else

ProgramResult RunUnpack(const std::vector<std::string>& args) {
    ProgramResult result;
    std::string line = "'" UNPACK_PROGRAM "'";
    for (const auto& a : args) {
        std::string quoted = "'";
        // Nothing can be escaped inside single quotes, so a quote closes the string, adds \' and
        // opens it again: it's becomes 'it'\''s'.
        for (char c : a) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += " " + quoted + "'";
    }
    // popen reads stdout alone, so stderr is sent into the same pipe.
    line += " 2>&1";
    FILE* p = popen(line.c_str(), "r");
    if (!p) return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0) result.output.append(buffer, n);
    // Called after the pipe is read to its end; a child with much output could otherwise block on
    // a full pipe or lose its reader.
    int status = pclose(p);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

#endif

}  // namespace unpack::testing
