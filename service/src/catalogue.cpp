/*
 * Puts books, update packages and categories into a data folder, keeping files on disk and rows in
 * the store in step. For books and packages the files are written first and the row is registered
 * last, so a row does not appear before its file. A package also passes its version, name and
 * statement checks before anything is copied. Categories are only parsed into the caller's list,
 * from an XML tree walked depth first. Failures return an empty or false result with the reason in
 * `error`.
 */
#include "catalogue.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <fstream>
#include <iterator>

#include "crypto.h"
#include "update/update_statement.h"

namespace tomelo::service {
namespace {

// Reads a whole file of at most `limit` bytes; false when it is missing, unreadable or longer.
bool ReadFile(const std::filesystem::path& path, std::string* bytes, size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A limit of npos accepts any length, which is how the package itself is read.
    return !in.bad() && bytes->size() <= limit;
}

// Replaces any existing content. A failed write removes the file, so no half-written one is left
// under that name.
bool WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so an error such as a full disk may show only now; the stream
    // has to be tested after this, not after write.
    out.close();
    if (out) return true;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return false;
}

// A missing attribute and an empty one both give an empty string. xmlGetProp returns an allocated
// copy, which must be released with xmlFree.
std::string Attribute(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value) return {};
    std::string text(reinterpret_cast<char*>(value));
    xmlFree(value);
    return text;
}

// Adds each element before its children, so a parent precedes its descendants in the list, and
// passes its id down as their parent. Text and comment nodes are skipped.
void Walk(xmlNode* first, int64_t parent, std::vector<Category>* out) {
    for (xmlNode* n = first; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        std::string id_text = Attribute(n, "id");
        // Leading digits only, as the program reads them.
        int64_t id = 0;
        for (char c : id_text) {
            // The bound is tested before multiplying, so the id cannot overflow: "12a" gives 12,
            // "abc" gives 0, and "12345678901" stops at 1234567890 after ten digits.
            if (c < '0' || c > '9' || id > 1000000000) break;
            id = id * 10 + (c - '0');
        }
        out->push_back({id, parent, Attribute(n, "name")});
        Walk(n->children, id, out);
    }
}

}  // namespace

// Returns the bare file name, not the path; users of the name join it to library_dir() themselves.
std::optional<std::string> WriteLibraryFile(Store& store, const std::string& bytes,
                                            std::string* error) {
    std::string name = RandomToken(8) + ".tomelo";
    std::filesystem::path path = store.library_dir() / name;
    if (!WriteFile(path, bytes)) {
        *error = "cannot write " + path.string();
        return std::nullopt;
    }
    return name;
}

std::optional<int64_t> AddBookFile(Store& store, const std::string& bytes, Book book,
                                   std::string* error, const std::vector<int64_t>& shelves) {
    auto name = WriteLibraryFile(store, bytes, error);
    if (!name) return std::nullopt;
    std::filesystem::path path = store.library_dir() / *name;
    // `book` is the function's own copy, so the caller's record does not receive the file name.
    book.file = *name;
    auto id = store.AddBook(book, shelves);
    if (!id) {
        std::error_code ec;
        // The error code overload keeps a failed removal from throwing; the caller still gets the
        // empty id and the registration message.
        std::filesystem::remove(path, ec);
        *error = "cannot register the book " + book.title;
    }
    return id;
}

// An empty store accepts any well-formed version. Otherwise every registered version is compared,
// not just the newest, and the first conflict decides the message.
bool CheckPackageVersion(Store& store, const std::string& version, std::string* error) {
    if (version.empty() || version.size() > 19 ||
        version.find_first_not_of("0123456789") != std::string::npos) {
        *error = "a package version is a decimal number of at most 19 digits";
        return false;
    }
    for (const Package& registered : store.Packages()) {
        // The program takes a version only when its text sorts after its own byte by byte; the
        // service offers the largest number. A version must come after every registered one by
        // both, or the clients of the versions between never see it.
        if (version.compare(registered.version) <= 0) {
            *error = "version " + version + " does not sort after the registered version " +
                     registered.version +
                     " byte by byte, as the program compares versions (\"1000\" sorts before "
                     "\"999\"); the programs of " +
                     registered.version +
                     " would never take it. Give a version that sorts after every registered one";
            return false;
        }
        // Once the text sorts after the registered one, comparing lengths settles the numeric
        // order. With "10" registered, "9" sorts after it but is shorter and is refused, while
        // "11" passes both tests.
        if (version.size() < registered.version.size()) {
            *error = "version " + version + " is a smaller number than the registered version " +
                     registered.version +
                     ": the service offers the largest number, so it would never be offered";
            return false;
        }
    }
    return true;
}

// Every check on the version, name, statement and digest comes before the first write, so a
// refused package leaves the packages folder unchanged. A failure during the copying steps can
// leave files there, but no row.
bool AddUpdatePackage(Store& store, const std::string& version,
                      const std::filesystem::path& package, std::string* error) {
    if (!CheckPackageVersion(store, version, error)) return false;
    std::string name = package.filename().string();
    if (name.empty() ||
        name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                               "0123456789._-") != std::string::npos ||
        name[0] == '.' || name[0] == '-') {
        *error =
            "a package file name uses letters, digits, '.', '_' and '-' only, and starts with "
            "neither '.' nor '-'";
        return false;
    }
    // The publisher's signed statement beside the package: the service keeps and serves it as
    // it was given (it holds no key and signs nothing), after checking that it speaks of this
    // package as this version.
    const std::filesystem::path statement_file = package.string() + update::kStatementSuffix;
    std::string statement_bytes, package_bytes;
    if (!ReadFile(statement_file, &statement_bytes, update::kMaxStatementBytes + 1)) {
        *error = "no signed statement " + statement_file.string() +
                 " beside the package (the release command writes it with the publisher's key)";
        return false;
    }
    update::Statement statement;
    std::string signed_text, signature;
    if (!update::ParseStatement(statement_bytes, statement, signed_text, signature)) {
        *error = statement_file.string() + " is not a signed statement";
        return false;
    }
    if (!ReadFile(package, &package_bytes, std::string::npos)) {
        *error = "cannot read " + package.string();
        return false;
    }
    // All three must match: the version asked for, the file's own name and the SHA-256 of the
    // bytes just read. Renaming a package after its statement was made is therefore refused.
    if (statement.version != version || statement.package != name ||
        statement.sha256 != update::HexOf(Sha256(package_bytes))) {
        *error = "the statement speaks of " + statement.package + " as version " +
                 statement.version + " with another digest, not of this package as " + version;
        return false;
    }
    std::filesystem::path target = store.packages_dir() / name;
    std::error_code ec;
    // A package that already lies in the packages folder is not copied, because copying a file
    // onto itself is an error; `ec` then stays clear.
    if (std::filesystem::absolute(package) != std::filesystem::absolute(target))
        std::filesystem::copy_file(package, target,
                                   std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        *error = "cannot copy the package: " + ec.message();
        return false;
    }
    if (!WriteFile(store.packages_dir() / (name + update::kStatementSuffix), statement_bytes)) {
        *error = "cannot write the statement";
        return false;
    }
    // The detached signature of the package's bytes, for programs from before the statements.
    std::string legacy;
    const std::filesystem::path legacy_file = package.string() + ".sig";
    // The detached signature is optional: when it cannot be read, the write is skipped and
    // registration goes on. Only a failed write stops it.
    if (ReadFile(legacy_file, &legacy, 64 * 1024) &&
        !WriteFile(store.packages_dir() / (name + ".sig"), legacy)) {
        *error = "cannot write the package's signature";
        return false;
    }
    // Registered last, when the package and its statement are both in place to be served.
    if (!store.AddPackage({version, name})) {
        *error = "cannot register the package";
        return false;
    }
    return true;
}

// Appends to `categories` without clearing it. Only the first category element under the root is
// walked; it is a container and not an entry itself, so its children get parent 0.
bool ReadCategoryFile(const std::filesystem::path& file, std::vector<Category>* categories,
                      std::string* error) {
    // NONET keeps the parser from fetching anything over the network, and the other two flags
    // silence libxml's own messages so that `error` is the one report.
    xmlDoc* doc = xmlReadFile(file.c_str(), nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) {
        *error = "cannot read the category file " + file.string();
        return false;
    }
    // Frees the tree on every return below. Walk copies the strings it needs, so nothing in
    // `categories` points into the tree.
    std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> owner(doc, xmlFreeDoc);
    xmlNode* root = xmlDocGetRootElement(doc);
    if (!root || std::string(reinterpret_cast<const char*>(root->name)) != "tomelo") {
        *error = "the category file has no root element tomelo";
        return false;
    }
    for (xmlNode* n = root->children; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE &&
            std::string(reinterpret_cast<const char*>(n->name)) == "category") {
            Walk(n->children, 0, categories);
            return true;
        }
    }
    *error = "the category file has no element tomelo/category";
    return false;
}

}  // namespace tomelo::service
