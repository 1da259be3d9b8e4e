// The RAR 1.5-4.x reader against the shared fixtures: real archives of a public test suite.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>

#include "rar4_test_util.h"

namespace {

using rar4_test::ExtractAll;
using rar4_test::FixturePath;
using rar4_test::ReadFile;
using unpack::Error;

// Just enough JSON for expected.json: objects, arrays, strings, numbers.
struct Json {
    enum Type { Null, Number, String, Array, Object } type = Null;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;
    // Finds a member by linear search; with duplicate keys the first wins. A missing key gives a
    // shared Null value instead of an error, so chained lookups work and simply yield empty text
    // or no items.
    const Json& operator[](const std::string& key) const {
        static const Json none;
        for (const auto& m : members)
            if (m.first == key) return m.second;
        return none;
    }
};

// A recursive parser with one cursor, i_, that all methods move forward. It expects well-formed
// text and keeps only a reference to it, so the string must outlive the parser.
class JsonParser {
public:
    explicit JsonParser(const std::string& s) : s_(s) {}
    // The first character after white space picks the kind of value. On return the cursor stands
    // just behind the value, and the caller skips any white space that follows.
    Json Parse() {
        Skip();
        Json v;
        char c = Peek();
        if (c == '{') {
            v.type = Json::Object;
            ++i_;
            Skip();
            // An empty object needs its own exit, because the loop below expects a key at once.
            if (Peek() == '}') return ++i_, v;
            for (;;) {
                Skip();
                std::string key = ParseString();
                Skip();
                ++i_;  // ':'
                v.members.emplace_back(key, Parse());
                Skip();
                // Takes one character: a closing brace ends the object, and anything else is
                // treated as the comma before the next key.
                if (s_[i_++] == '}') break;
            }
        } else if (c == '[') {
            v.type = Json::Array;
            ++i_;
            Skip();
            if (Peek() == ']') return ++i_, v;
            for (;;) {
                v.items.push_back(Parse());
                Skip();
                if (s_[i_++] == ']') break;
            }
        } else if (c == '"') {
            v.type = Json::String;
            v.text = ParseString();
        } else {
            // The words true, false and null are not supported: the run of number characters would
            // be empty and std::stod would throw.
            size_t start = i_;
            while (i_ < s_.size() && (isdigit(uint8_t(s_[i_])) || strchr("+-.eE", s_[i_]))) ++i_;
            v.type = Json::Number;
            v.number = std::stod(s_.substr(start, i_ - start));
        }
        return v;
    }

private:
    // The '\0' at the end of the text matches no opening character, so Parse goes on to the number
    // branch and std::stod throws there.
    char Peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
    void Skip() {
        while (i_ < s_.size() && isspace(uint8_t(s_[i_]))) ++i_;
    }
    std::string ParseString() {
        std::string out;
        ++i_;
        while (i_ < s_.size() && s_[i_] != '"') {
            char c = s_[i_++];
            if (c != '\\') {
                out += c;
                continue;
            }
            char e = s_[i_++];
            if (e == 'u') {
                uint32_t cp = std::stoul(s_.substr(i_, 4), nullptr, 16);
                i_ += 4;
                if (cp >= 0xD800 && cp < 0xDC00 && s_.compare(i_, 2, "\\u") == 0) {
                    uint32_t lo = std::stoul(s_.substr(i_ + 2, 4), nullptr, 16);
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    i_ += 6;
                }
                if (cp < 0x80) {
                    out += char(cp);
                } else if (cp < 0x800) {
                    // For example, U+0416 gives 0xD0 0x96: the upper bits 0x10 go into the first
                    // byte and the low six bits 0x16 into the second.
                    out += char(0xC0 | (cp >> 6));
                    out += char(0x80 | (cp & 0x3F));
                } else if (cp < 0x10000) {
                    out += char(0xE0 | (cp >> 12));
                    out += char(0x80 | ((cp >> 6) & 0x3F));
                    out += char(0x80 | (cp & 0x3F));
                } else {
                    out += char(0xF0 | (cp >> 18));
                    out += char(0x80 | ((cp >> 12) & 0x3F));
                    out += char(0x80 | ((cp >> 6) & 0x3F));
                    out += char(0x80 | (cp & 0x3F));
                }
            } else {
                // Quote, backslash and slash stand for themselves after a backslash.
                out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            }
        }
        ++i_;
        return out;
    }
    const std::string& s_;
    size_t i_ = 0;
};

Json Expected() {
    auto bytes = ReadFile(FixturePath("expected.json"));
    std::string text(bytes.begin(), bytes.end());
    return JsonParser(text).Parse();
}

bool IsRar5Name(const std::string& name) {
    return name.rfind("rar5", 0) == 0;
}

TEST(Rar4Fixtures, ValidArchivesDecodeToTheListedFiles) {
    // Held in a variable because operator[] returns references into it; looping over a member of a
    // temporary would leave them dangling.
    Json expected = Expected();
    int checked = 0;
    for (const auto& [archive, entry] : expected["valid"].members) {
        if (entry["format"].text != "RAR4") continue;
        SCOPED_TRACE(archive);
        auto outcome = ExtractAll(ReadFile(FixturePath("valid/" + archive)));
        ASSERT_EQ(outcome.open_error, Error::None);
        EXPECT_EQ(outcome.list_error, Error::None);
        if (archive == "rar_overflow.rar") {
            // Made to overflow a decoder: its only entry "0" declares 48 bytes packed with an
            // unknown method version 0.0. The reference extractor left an empty file after
            // failing on it; we list the entry and refuse its data.
            ASSERT_EQ(outcome.files.size(), 1u);
            EXPECT_EQ(outcome.files[0].name, "0");
            EXPECT_EQ(outcome.files[0].error, Error::Unsupported);
            EXPECT_EQ(outcome.files[0].size, 0u);
            ++checked;
            continue;
        }
        // The pointers refer to elements of outcome.files, which must not change while this map is
        // in use.
        std::map<std::string, const rar4_test::Extracted*> got;
        for (const auto& f : outcome.files) {
            EXPECT_EQ(f.error, Error::None) << f.name;
            got[f.name] = &f;
        }
        // The comparison goes both ways: listed paths must have been extracted, and extracted
        // names must be listed.
        std::set<std::string> listed;
        for (const Json& file : entry["files"].items) {
            const std::string& path = file["path"].text;
            listed.insert(path);
            auto it = got.find(path);
            if (it == got.end()) {
                ADD_FAILURE() << "missing " << path;
                continue;
            }
            // JSON numbers are held as double, which is exact for whole sizes up to 2^53.
            EXPECT_EQ(it->second->size, uint64_t(file["size"].number)) << path;
            EXPECT_EQ(it->second->sha256, file["sha256"].text) << path;
        }
        for (const auto& [name, f] : got) EXPECT_TRUE(listed.count(name)) << "extra " << name;
        ++checked;
    }
    EXPECT_GE(checked, 12);
}

TEST(Rar4Fixtures, DamagedArchivesEndPromptlyWithoutHarm) {
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FixturePath("damaged"))) {
        std::string name = entry.path().filename().string();
        if (IsRar5Name(name)) continue;
        SCOPED_TRACE(name);
        // The clock also covers reading the file. No particular error is required here, only a
        // timely end and sensible entries.
        auto start = std::chrono::steady_clock::now();
        // One of them is a real 240 MB file: the first 4 MB of every entry show enough.
        auto outcome = ExtractAll(ReadFile(entry.path().string()), {}, {}, 4 << 20);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 10.0);  // generous: sanitizers, a busy machine; a hang is endless
        for (const auto& e : outcome.entries) {
            // Only files, folders, links and other special entries are reported, never an
            // entry without a name.
            EXPECT_FALSE(e.name.empty() && e.kind == unpack::EntryInfo::Kind::File);
        }
        ++checked;
    }
    EXPECT_GE(checked, 8);
}

TEST(Rar4Fixtures, EncryptedArchivesAreRefused) {
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FixturePath("encrypted"))) {
        std::string name = entry.path().filename().string();
        if (IsRar5Name(name)) continue;
        SCOPED_TRACE(name);
        auto outcome = ExtractAll(ReadFile(entry.path().string()));
        // Encrypted headers stop the archive at opening, while encrypted data shows up per entry.
        // Plain entries may decode beside encrypted ones, but at least one refusal is needed, so
        // an archive that yields no files and no error fails.
        bool refused = outcome.open_error == Error::Encrypted;
        for (const auto& f : outcome.files) {
            EXPECT_TRUE(f.error == Error::Encrypted || f.error == Error::None) << f.name;
            refused = refused || f.error == Error::Encrypted;
        }
        EXPECT_TRUE(refused);
        ++checked;
    }
    EXPECT_GE(checked, 3);
}

}  // namespace
