// Published documents become books on their owner's shelf: PDF, DOCX, ODT and Markdown uploads
// made here are published through the program's requests with Chinese titles, converted off the
// request path, listed on the shelf as kind 4, downloaded and decoded; damaged and unsupported
// documents are marked with the reason; queued work survives a restart.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "book_file.h"
#include "converter.h"
#include "hex_query.h"
#include "library_client.h"
#include "picture.h"
#include "sandbox.h"
#include "server.h"
#include "service_process.h"
#include "store.h"

namespace tomelo::service::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A two-page PDF: text and a picture on the first page, only a picture on the second.
std::string MakePdf() {
    // The picture is 16 by 16 pixels of three bytes each, 768 bytes in all. The explicit length of
    // 3 makes the string take its bytes by count, not up to a terminator, and the image object's
    // /Length is taken from the finished string.
    std::string pixels;
    for (int i = 0; i < 16 * 16; ++i) pixels += std::string("\xFF\xD9\x66", 3);
    const std::string page1 =
        "BT /F1 18 Tf 72 720 Td (Hello from the first PDF page.) Tj ET\n"
        "BT /F1 12 Tf 72 690 Td (A second line of text.) Tj ET\n"
        "q 100 0 0 100 72 500 cm /Im1 Do Q\n";
    const std::string page2 = "q 300 0 0 300 100 300 cm /Im1 Do Q\n";
    // Position decides the object number: entry i is written as object i + 1, and the references
    // inside the strings rely on it. Page one is object 3 with font 4, picture 6 and content 7;
    // page two is object 5 with the same picture and content 8. Inserting or moving an entry means
    // renumbering every reference after it, and /Root in the trailer expects the catalog to stay
    // first.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R "
        ">> /XObject << /Im1 6 0 R >> >> /Contents 7 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 6 0 "
        "R >> >> /Contents 8 0 R >>",
        "<< /Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8 /Length " +
            std::to_string(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream",
        "<< /Length " + std::to_string(page1.size()) + " >>\nstream\n" + page1 + "endstream",
        "<< /Length " + std::to_string(page2.size()) + " >>\nstream\n" + page2 + "endstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The offset has to be taken before the object is appended, because the cross-reference
        // table must point at the first digit of its "N 0 obj" line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    // The table has one entry more than there are objects: entry 0 is the head of the free list,
    // so eight objects give a count of 9, and /Size in the trailer repeats that number.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        // A cross-reference entry is exactly 20 bytes: ten digits, a space, five digits, a space,
        // the letter, a space and the newline. The space before the newline is part of that width,
        // since readers find an entry by multiplying its number by 20.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text of a page as read_page_xhtml writes it: every character is a "&#N;" reference.
std::string PageText(BookFile& book, int page) {
    auto xhtml = book.PageXhtml(page, "img/");
    std::string text;
    if (!xhtml) return text;
    // The search starts at the body so that references in the page's head, such as those of a
    // title, do not count as page text. Without a body the first find fails too and the text stays
    // empty.
    size_t body = xhtml->find("<body>");
    for (size_t at = xhtml->find("&#", body); at != std::string::npos;
         at = xhtml->find("&#", at + 2)) {
        // The eight characters taken are more than the digits need; stoul stops at the semicolon.
        // "&#20013;" gives 20013, which is 0x4E2D, and the last branch writes it as the UTF-8
        // bytes E4 B8 AD. The three-byte form is the longest one written and reaches up to U+FFFF.
        uint32_t c = uint32_t(std::stoul(xhtml->substr(at + 2, 8)));
        if (c < 0x80) {
            text += char(c);
        } else if (c < 0x800) {
            text += char(0xC0 | c >> 6);
            text += char(0x80 | (c & 0x3F));
        } else {
            text += char(0xE0 | c >> 12);
            text += char(0x80 | (c >> 6 & 0x3F));
            text += char(0x80 | (c & 0x3F));
        }
    }
    return text;
}

// An EPUB whose spine names one chapter of `chapter_bytes` `times` times.
std::string MakeRepeatingEpub(const fs::path& path, size_t chapter_bytes, int times) {
    int code = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    // libzip does not copy a buffer passed with a final 0; it reads the bytes when the archive is
    // closed. Each entry's text is therefore put on the heap and handed back to the caller, who
    // has to hold it until zip_close has returned.
    auto add = [zip](const char* name, const std::string& text) {
        auto* copy = new std::string(text);
        zip_source_t* source = zip_source_buffer(zip, copy->data(), copy->size(), 0);
        zip_file_add(zip, name, source, ZIP_FL_OVERWRITE);
        return copy;
    };
    std::string spine;
    // The spine refers to the same manifest item again and again, so the archive holds the chapter
    // once while a reader following the spine meets it `times` times.
    for (int i = 0; i < times; ++i) spine += "<itemref idref=\"c\"/>";
    // Owns the buffers the archive still points at. It lives until the function returns, which is
    // after zip_close.
    std::vector<std::unique_ptr<std::string>> keep;
    keep.emplace_back(add("mimetype", "application/epub+zip"));
    keep.emplace_back(
        add("META-INF/container.xml",
            "<?xml version=\"1.0\"?><container version=\"1.0\" "
            "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
            "<rootfile full-path=\"OEBPS/content.opf\" "
            "media-type=\"application/oebps-package+xml\"/></rootfiles></container>"));
    keep.emplace_back(add("OEBPS/content.opf",
                          "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" "
                          "version=\"2.0\"><metadata><dc:title "
                          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">Bomb</dc:title></metadata>"
                          "<manifest><item id=\"c\" href=\"c.xhtml\" "
                          "media-type=\"application/xhtml+xml\"/></manifest><spine>" +
                              spine + "</spine></package>"));
    std::string chapter = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>";
    // Whole paragraphs are added until the size is reached, so the chapter may exceed
    // chapter_bytes by less than one paragraph.
    while (chapter.size() < chapter_bytes)
        chapter += "<p>All work and no play makes a dull book.</p>";
    keep.emplace_back(add("OEBPS/c.xhtml", chapter + "</body></html>"));
    zip_close(zip);
    return ReadFile(path);
}

// The fixture keeps no state: its helpers are static, and each test starts a service of its own
// with a new data folder. The usual order is SignIn, which yields the cookie and the user id, then
// Publish, then Settled to wait for the converters, and last Download with the book id taken from
// the document.
class PublicationTest : public ::testing::Test {
protected:
    // The documents made with pandoc need it; the service finds it the same way.
    static bool HavePandoc() { return !FindProgram("pandoc").empty(); }

    // Signs in as demo and returns the session cookie; fills the device.
    static std::string SignIn(int port, Device* device) {
        *device = {"00-1A-2B-3C-4D-5E", ""};
        // A successful answer has five items, of which the first is the user id and the third the
        // session cookie. Any other count returns an empty cookie and leaves the user id empty, so
        // callers check the cookie before they go on.
        Outcome o = LibraryClient(port).Regist(*device, "demo", "demo1234");
        if (o.items.size() != 5) return {};
        device->userid = o.items[0];
        return o.items[2];
    }

    // Uploads the file under the program's name "a" + extension and publishes it.
    static int Publish(int port, const std::string& cookie, const std::string& extension,
                       const std::string& bytes, const std::string& title, bool shared) {
        // In the body each delimiter is this text with two more hyphens in front, and the last one
        // has two more behind it. The header passes the bare text.
        const std::string boundary = "-----------------------8c64f47716481f0";
        RawReply upload = Post(port, "/swfupload.do",
                               "--" + boundary +
                                   "\r\nContent-Type: application/octet-stream\r\n"
                                   "Content-Disposition: form-data; name=\"file\"; filename=\"a" +
                                   extension + "\"\r\n\r\n" + bytes + "\r\n--" + boundary + "--",
                               "multipart/form-data; boundary=" + boundary);
        // A refused upload ends here with its own status, so a caller that expects 302 sees which
        // of the two requests went wrong.
        if (upload.status != 200) return upload.status;
        // The upload's reply body names the stored file and goes back as tempFile, which ties the
        // two requests together. The title and the author are escaped because their Chinese
        // characters and spaces cannot stand in a form as they are. A shareStatus of 0 means
        // shared and 1 means private.
        std::string form = "bookName=" + FormEscape(title) +
                           "&shareStatus=" + (shared ? "0" : "1") +
                           "&bookCategoryId=3&level1category=31&tags=&introduction=&author=" +
                           FormEscape("作者 Writer") +
                           "&authorintroduction=&publishId=-1&publisher=&tempFile=" + upload.body;
        // Success is the redirect, status 302, and the cookie is what tells the service whose
        // shelf the book belongs to. The document is only queued at this point; its conversion
        // comes later.
        return Post(port, "/savebook.do", form, "application/x-www-form-urlencoded",
                    "Cookie: __user=" + cookie + "\r\n")
            .status;
    }

    // Waits until every document of the account has left the queue; the documents.
    static std::vector<Document> Settled(const fs::path& data_dir, int64_t account, size_t count,
                                         int seconds = 240) {
        std::vector<Document> documents;
        // Five polls a second: the default of 240 seconds makes 1200 rounds with a pause of 200
        // ms. When the time runs out, the last list read is returned as it is, so callers still
        // have to check its size and states.
        for (int i = 0; i < seconds * 5; ++i) {
            std::string error;
            auto store = Store::Open(data_dir, &error);
            // A store that cannot be opened at this moment counts as an empty list. That is
            // shorter than `count`, so the loop tries again and does not take it for a finished
            // queue.
            documents = store ? store->Documents(account) : std::vector<Document>();
            bool busy = documents.size() < count;
            for (const auto& d : documents)
                busy |= d.state == DocumentState::Waiting || d.state == DocumentState::Converting;
            if (!busy) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return documents;
    }

    // Fetches a whole book as the client does, with every field sent as hex text and the location
    // at 0. The reply is the three characters "305" followed directly by the file's bytes; any
    // reply that starts differently gives a null pointer.
    static std::unique_ptr<BookFile> Download(int port, const Device& device, uint32_t book) {
        RawReply r =
            Post(port, "/client/book",
                 "deviceid=" + HexText(device.deviceid) + "&userid=" + HexText(device.userid) +
                     "&version=" + HexText("111") + "&bookid=" + HexText(std::to_string(book)) +
                     "&location=" + HexText("0"));
        if (r.body.rfind("305", 0) != 0) return nullptr;
        return BookFile::OpenBytes(r.body.substr(3));
    }
};

// Runs each kind of upload through the same path and compares document i with upload i. With two
// converters the conversions may finish in any order, so the comparison rests on the store listing
// documents in the order they were published.
TEST_F(PublicationTest, PdfDocxOdtAndMarkdownBecomeKindFourBooksOnTheShelf) {
    ServiceProcess service({"--converters", "2"});
    fs::path scratch = service.scratch_dir();
    Device device;
    const std::string cookie = SignIn(service.port(), &device);
    ASSERT_FALSE(cookie.empty());

    // One row of the test. An empty `texts` marks an upload that has to fail; the loop over the
    // results branches on exactly that.
    struct Upload {
        std::string extension, title, bytes;
        std::vector<std::string> texts;  // what the book's pages must hold
        bool shared;
    };
    // The readable PDF has to stay first, because the checks after the loop take documents[0] as
    // the two-page PDF.
    std::vector<Upload> uploads = {
        {".pdf",
         "便携文档 PDF",
         MakePdf(),
         {"Hello from the first PDF page.", "A second line of text."},
         true},
        {".md",
         "笔记 Markdown",
         "# 第一章\n\n这是中文的段落。\n\n## Details\n\nSome **bold** words.\n",
         {"这是中文的段落。", "Some bold words."},
         false},
        {".pdf", "坏的 PDF", "%PDF-1.4\nthis is not really a PDF\n", {}, false},
    };
    // Without pandoc the Word and OpenDocument rows are left out and the test goes on with the
    // other three.
    if (HavePandoc()) {
        // A Word and an OpenDocument text made by pandoc from Markdown with a picture.
        Canvas canvas(120, 80, 0x3366CC);
        canvas.Disc(60, 40, 20, 0xFFD966);
        std::ofstream(scratch / "picture.png", std::ios::binary) << canvas.Png();
        std::ofstream(scratch / "source.md") << "# 文档标题\n\n第一段：中文与 English.\n\n"
                                                "![a picture](picture.png)\n\n## 第二节\n\nLast "
                                                "paragraph.\n";
        // The command changes into the scratch folder first, since source.md names its picture by
        // a relative path. Both files are complete by now: each was written through a temporary
        // stream that closed at the end of its statement.
        for (const char* ext : {"docx", "odt"}) {
            std::string command =
                "cd " + scratch.string() + " && pandoc -o doc." + ext + " source.md 2>/dev/null";
            ASSERT_EQ(std::system(command.c_str()), 0) << ext;
            uploads.push_back({std::string(".") + ext,
                               std::string("文字处理 ") + ext,
                               ReadFile(scratch / (std::string("doc.") + ext)),
                               {"第一段：中文与 English.", "Last paragraph."},
                               false});
        }
    }
    // Everything is published before any waiting starts, so the queue holds several documents at
    // once while two converters work on it.
    for (const auto& u : uploads)
        ASSERT_EQ(Publish(service.port(), cookie, u.extension, u.bytes, u.title, u.shared), 302)
            << u.title;

    auto documents = Settled(service.data_dir(), std::stoll(device.userid), uploads.size());
    ASSERT_EQ(documents.size(), uploads.size());
    // The shelf is read after the queue has emptied; read earlier, it could lack books that were
    // still being converted.
    Outcome shelf = LibraryClient(service.port()).Shelf(device);
    for (size_t i = 0; i < uploads.size(); ++i) {
        const Upload& u = uploads[i];
        const Document& d = documents[i];
        SCOPED_TRACE(u.title);
        if (u.texts.empty()) {
            EXPECT_EQ(d.state, DocumentState::Failed);
            EXPECT_THAT(d.reason, HasSubstr("not a readable PDF"));
            continue;
        }
        ASSERT_EQ(d.state, DocumentState::OnShelf) << d.reason;
        const ShelfBook* entry = nullptr;
        // The entry is looked up by book id, not by position, as the shelf's order is not what is
        // tested. The assertion after the loop stops the test before a null entry is used.
        for (const auto& b : shelf.shelf)
            if (b.bookid == uint32_t(d.book_id)) entry = &b;
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->kind, 4);
        EXPECT_EQ(entry->title, u.title);
        EXPECT_EQ(entry->author, "作者 Writer");
        EXPECT_EQ(entry->category, "Computing");
        EXPECT_EQ(LibraryClient(service.port()).Book(device, std::to_string(d.book_id), "0").status,
                  305);
        auto book = Download(service.port(), device, entry->bookid);
        ASSERT_TRUE(book);
        std::string all;
        // Pages count from 1, unlike pictures, which count from 0. The newline between pages keeps
        // the end of one from joining the start of the next into a match that is on neither.
        for (int p = 1; p <= book->PageCount(); ++p) all += PageText(*book, p) + "\n";
        for (const auto& text : u.texts) EXPECT_THAT(all, HasSubstr(text));
        // The Markdown upload is the only convertible one without a picture, so it is left out
        // here.
        if (u.extension != ".md") {
            auto picture = book->Image(0);  // the pictures came along
            EXPECT_TRUE(picture && !picture->empty());
        }
        // Shared documents are readable online; the others are not.
        EXPECT_EQ(
            Get(service.port(), "/reader/online.html?bookid=" + std::to_string(d.book_id)).status,
            u.shared ? 200 : 404);
    }
    // The PDF's second page had no text: it became the picture of the page.
    auto pdf = Download(service.port(), device, uint32_t(documents[0].book_id));
    ASSERT_TRUE(pdf);
    auto contents = pdf->Chapters();
    // Both pages must appear in the contents. The second has no text to take a heading from, so
    // its entry is called "Page 2", and the page it points to must hold an image element.
    ASSERT_EQ(contents.size(), 2u);
    EXPECT_EQ(contents[1].title, "Page 2");
    EXPECT_THAT(*pdf->PageXhtml(contents[1].page, "img/"), HasSubstr("<img src=\"img/"));

    // The account's home page shows each document's state; the service keeps serving.
    RawReply home = OwnHomePage(service.port(), device.userid, "demo1234");
    EXPECT_THAT(home.body, HasSubstr("便携文档 PDF — 作者 Writer (shared): on your shelf"));
    EXPECT_THAT(home.body,
                HasSubstr("坏的 PDF — 作者 Writer: could not be converted: not a readable PDF"));
    EXPECT_EQ(Get(service.port(), "/").status, 200);
}

TEST_F(PublicationTest, QueuedWorkSurvivesARestartAndMissingToolsAreNamed) {
    // No workers: the documents stay queued while the service runs and stops.
    auto service = std::make_unique<ServiceProcess>(
        std::vector<std::string>{"--converters", "0", "--soffice", "none"});
    Device device;
    const std::string cookie = SignIn(service->port(), &device);
    ASSERT_FALSE(cookie.empty());
    // Markdown and plain text can be converted without LibreOffice, while the .pptx needs it. The
    // option value "none" rules LibreOffice out, so the third document shows what happens when a
    // tool is absent.
    ASSERT_EQ(
        Publish(service->port(), cookie, ".md", "# 重启\n\n重启之后完成。\n", "重启 A", false),
        302);
    ASSERT_EQ(Publish(service->port(), cookie, ".txt", "Second one.\n", "重启 B", false), 302);
    ASSERT_EQ(Publish(service->port(), cookie, ".pptx", "PK not really", "幻灯片", false), 302);
    const int64_t account = std::stoll(device.userid);
    RawReply home = OwnHomePage(service->port(), device.userid, "demo1234");
    EXPECT_THAT(home.body, HasSubstr("重启 A — 作者 Writer: waiting for conversion"));
    // The result 0 means the service ended by itself after SIGTERM; a death by signal would give
    // -1. It has to be stopped before the store is opened and edited below.
    ASSERT_EQ(service->Stop(), 0);

    // A service that stopped in the middle of a conversion left it converting.
    {
        // The store lives only inside this block, so it is closed again before the service
        // restarts on the same folder.
        std::string error;
        auto store = Store::Open(service->data_dir(), &error);
        ASSERT_TRUE(store) << error;
        auto documents = store->Documents(account);
        ASSERT_EQ(documents.size(), 3u);
        ASSERT_TRUE(store->SetDocumentState(documents[1].id, DocumentState::Converting));
    }
    // One worker now, and still no LibreOffice. The document left as converting must be taken up
    // again like the one that was waiting, or Settled would keep seeing it as busy until its time
    // ran out.
    ASSERT_TRUE(service->Restart({"--converters", "1", "--soffice", "none"}));
    auto documents = Settled(service->data_dir(), account, 3);
    ASSERT_EQ(documents.size(), 3u);
    EXPECT_EQ(documents[0].state, DocumentState::OnShelf) << documents[0].reason;
    EXPECT_EQ(documents[1].state, DocumentState::OnShelf) << documents[1].reason;
    // NotConverted differs from Failed: the document itself is not at fault, and the home page
    // still calls it published.
    EXPECT_EQ(documents[2].state, DocumentState::NotConverted);
    EXPECT_THAT(documents[2].reason, HasSubstr("LibreOffice is not installed"));
    home = OwnHomePage(service->port(), device.userid, "demo1234");
    EXPECT_THAT(
        home.body,
        HasSubstr("幻灯片 — 作者 Writer: published, not converted: LibreOffice is not installed"));
    EXPECT_THAT(home.body, HasSubstr("重启 A — 作者 Writer: on your shelf"));
}

TEST_F(PublicationTest, LimitsStopAConversion) {
    // A stand-in for LibreOffice that never finishes: the time limit kills the whole group.
    char pattern[] = "/tmp/tomelo-slow-office-XXXXXX";
    // mkdtemp writes the final name into its argument, which is why the pattern is a writable
    // array and not a string literal.
    fs::path tools = mkdtemp(pattern);
    fs::path slow = tools / "soffice";
    // The temporary stream closes the script at the end of the statement. A script still open for
    // writing could not be executed.
    std::ofstream(slow) << "#!/bin/sh\nsleep 600\n";
    fs::permissions(slow, fs::perms::owner_all);
    // Each limit is met by one document: the PDF has two pages where one is allowed, and the .doc
    // goes to the script, whose 600 seconds of sleep far exceed the 3 allowed.
    ServiceProcess service(
        {"--convert-pages", "1", "--convert-seconds", "3", "--soffice", slow.string()});
    Device device;
    const std::string cookie = SignIn(service.port(), &device);
    ASSERT_EQ(Publish(service.port(), cookie, ".pdf", MakePdf(), "两页", false), 302);
    ASSERT_EQ(Publish(service.port(), cookie, ".doc", "not really a DOC", "慢", false), 302);
    auto documents = Settled(service.data_dir(), std::stoll(device.userid), 2);
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(documents[0].state, DocumentState::Failed);
    EXPECT_THAT(documents[0].reason, HasSubstr("more than the 1 the service takes"));
    EXPECT_EQ(documents[1].state, DocumentState::Failed);
    EXPECT_THAT(documents[1].reason, HasSubstr("took longer than 3 seconds"));
    // The job folder is gone, and so is the stand-in's sleep.
    EXPECT_FALSE(fs::exists(service.data_dir() / "jobs" / std::to_string(documents[1].id)));
    // (The stand-in as started with its arguments; the bracket keeps pgrep from finding its own
    // shell; killed processes may take a moment to be gone.)
    const std::string pgrep = "pgrep -f '[" + slow.string().substr(0, 1) + "]" +
                              slow.string().substr(1) + " --headless' > /dev/null";
    bool running = true;
    // Allows about four seconds, 40 checks with pauses of 100 ms. pgrep exits with 0 while it
    // finds a match, so any other result means the process is gone.
    for (int i = 0; i < 40 && running; ++i) {
        running = std::system(pgrep.c_str()) == 0;
        if (running) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(running);
    fs::remove_all(tools);
}

// A folder of stand-in tools, removed with everything in it however the test ends.
class ToolFolder {
public:
    // The pattern is a std::string so that mkdtemp can replace the X characters in place through
    // data(); path_ is then set from the name it returns.
    explicit ToolFolder(const char* name) {
        std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
        path_ = mkdtemp(pattern.data());
    }
    // The overload with an error code does not throw when something cannot be removed, which
    // matters because an exception leaving a destructor would end the test program.
    ~ToolFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // A copy would remove the same folder a second time, and while the other object still used it.
    ToolFolder(const ToolFolder&) = delete;
    ToolFolder& operator=(const ToolFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

TEST_F(PublicationTest, AnUploadReadsNoFileOfTheService) {
    // Pictures named by path reach nothing: only the data URI's picture is in the book.
    ServiceProcess service;
    Device device;
    const std::string cookie = SignIn(service.port(), &device);
    const std::string png = Canvas(12, 10, 0xCC3366).Png();
    // The first two pictures climb out of the job folder by relative paths, the next two use
    // absolute paths, and the fifth carries its own bytes. The fence at the end holds picture
    // syntax that has to stay plain text.
    const std::string markdown =
        "# 图片\n\nBefore.\n\n![key](../../update-signing-key.pem)\n\n![db](../../service.db)\n\n"
        "![data folder](" +
        service.data_dir().string() +
        "/service.db)\n\n![passwd](/etc/passwd)\n\n"
        "![shown](data:image/png;base64," +
        EncodeBase64(png) + ")\n\n```\n![not a picture](in a fence)\n```\n\nAfter.\n";
    ASSERT_EQ(Publish(service.port(), cookie, ".md", markdown, "图片", true), 302);
    auto documents = Settled(service.data_dir(), std::stoll(device.userid), 1);
    ASSERT_EQ(documents.size(), 1u);
    ASSERT_EQ(documents[0].state, DocumentState::OnShelf) << documents[0].reason;
    auto book = Download(service.port(), device, uint32_t(documents[0].book_id));
    ASSERT_TRUE(book);
    // The data URI's picture is the fifth one named in the text but has number 0 in the book, so
    // the four that were not read take up no number. Number 1 must not exist.
    EXPECT_EQ(book->Image(0), png);
    EXPECT_FALSE(book->Image(1));
    std::string text;
    for (int p = 1; p <= book->PageCount(); ++p) text += PageText(*book, p);
    EXPECT_THAT(text, HasSubstr("![not a picture](in a fence)"));
    // The document was published as shared, so its pictures can be asked for without a session.
    // The online reader numbers them as the book does: 0 is found and 1 is not.
    const std::string online = "/reader/image/" + std::to_string(documents[0].book_id);
    EXPECT_EQ(Get(service.port(), online + "/0.png").body, png);
    EXPECT_EQ(Get(service.port(), online + "/1.png").status, 404);
}

TEST_F(PublicationTest, ConverterToolsReachNeitherTheServicesFilesNorTheNetwork) {
    // A kernel without Landlock cannot enforce the rules tested here, and the script would then
    // read the files it tries. The test is skipped there, not failed.
    if (SandboxAbi() < 1) GTEST_SKIP() << "the kernel offers no Landlock here";
    // A stand-in for LibreOffice that makes its PDF only when it can read none of the service's
    // files, no account file and no network service.
    ToolFolder folder("tomelo-nosy-office");
    const fs::path& tools = folder.path();
    std::ofstream(tools / "ok.pdf", std::ios::binary) << MakePdf();
    fs::path nosy = tools / "soffice";
    // The service starts before the script is written, because the script has to contain the
    // service's data folder and port. The folder object is declared earlier, so it is destroyed
    // later, after the service has stopped using the script.
    ServiceProcess service({"--soffice", nosy.string()});
    const std::string data = service.data_dir().string();
    // Any read, listing or connection that succeeds ends the script with 1 before the PDF is
    // copied. A document on the shelf therefore shows that every attempt failed. The first loop
    // takes the word after --outdir as the target folder, and bash is needed for the /dev/tcp
    // connection. The copy itself reads ok.pdf, so the tool's own folder has to remain readable.
    std::ofstream(nosy)
        << "#!/bin/bash\n"
           "while [ $# -gt 0 ]; do [ \"$1\" = --outdir ] && out=$2; shift; done\n"
           "for f in "
        << data << "/service.db " << data
        << "/update-signing-key.pem /etc/passwd /etc/shadow; do\n"
           "  if cat \"$f\" >/dev/null 2>&1; then echo \"read $f\" >&2; exit 1; fi\n"
           "done\n"
           "if ls "
        << data
        << "/library >/dev/null 2>&1; then exit 1; fi\n"
           "if (exec 3<>/dev/tcp/127.0.0.1/"
        << service.port()
        << ") 2>/dev/null; then echo 'connected' >&2; exit 1; fi\n"
           "cp "
        << (tools / "ok.pdf").string() << " \"$out/input.pdf\"\n";
    fs::permissions(nosy, fs::perms::owner_all);
    Device device;
    const std::string cookie = SignIn(service.port(), &device);
    ASSERT_EQ(Publish(service.port(), cookie, ".doc", "not really a DOC", "好奇", false), 302);
    auto documents = Settled(service.data_dir(), std::stoll(device.userid), 1);
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents[0].state, DocumentState::OnShelf) << documents[0].reason;
}

TEST_F(PublicationTest, ConversionsHaveBoundsOfMemoryLineLengthAndChapterTotal) {
    // A stand-in for LibreOffice that needs more memory than the limit, then makes its PDF.
    ToolFolder folder("tomelo-greedy-office");
    const fs::path& tools = folder.path();
    std::ofstream(tools / "ok.pdf", std::ios::binary) << MakePdf();
    fs::path greedy = tools / "soffice";
    // bytearray(600 << 20) asks for 600 MiB where the service allows 300. Python then fails, the
    // script leaves with 1 and never reaches the copy, so no PDF appears.
    std::ofstream(greedy) << "#!/bin/sh\n"
                             "while [ $# -gt 0 ]; do [ \"$1\" = --outdir ] && out=$2; shift; done\n"
                             "python3 -c 'bytearray(600 << 20)' || exit 1\n"
                             "cp "
                          << (tools / "ok.pdf").string() << " \"$out/input.pdf\"\n";
    fs::permissions(greedy, fs::perms::owner_all);
    // The 120 seconds are twice the 60 that the last check allows for the whole run, so a document
    // that failed by running out of time would be noticed.
    ServiceProcess service(
        {"--convert-memory", "300", "--convert-seconds", "120", "--soffice", greedy.string()});
    Device device;
    const std::string cookie = SignIn(service.port(), &device);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Publish(service.port(), cookie, ".doc", "not really a DOC", "贪心", false), 302);
    // 300 << 10 is 307200 characters on one line, above the limit of 256 KB, which is 262144. The
    // .txt after it does the same without any Markdown around it.
    ASSERT_EQ(Publish(service.port(), cookie, ".md",
                      "# Long\n\n" + std::string(300 << 10, 'a') + "\n", "长行", false),
              302);
    ASSERT_EQ(Publish(service.port(), cookie, ".txt", std::string(300 << 10, 'b'), "长文本", false),
              302);
    // A chapter of 2 MiB named 400 times adds up to 800 MiB, well over the 256 MB limit, although
    // the uploaded archive holds the chapter only once.
    ASSERT_EQ(Publish(service.port(), cookie, ".epub",
                      MakeRepeatingEpub(service.scratch_dir() / "bomb.epub", 2 << 20, 400), "炸弹",
                      false),
              302);
    // An ordinary document comes last, so its arrival on the shelf shows that the four failures
    // before it did not stop the queue.
    ASSERT_EQ(Publish(service.port(), cookie, ".md", "# Fine\n\n" + std::string(1000, 'c') + "\n",
                      "正常", false),
              302);
    auto documents = Settled(service.data_dir(), std::stoll(device.userid), 5);
    ASSERT_EQ(documents.size(), 5u);
    EXPECT_EQ(documents[0].state, DocumentState::Failed);
    EXPECT_THAT(documents[0].reason, HasSubstr("LibreOffice could not read"));
    for (int i : {1, 2}) {
        EXPECT_EQ(documents[i].state, DocumentState::Failed) << i;
        EXPECT_THAT(documents[i].reason, HasSubstr("longer than 256 KB (the service's limit)"));
    }
    EXPECT_EQ(documents[3].state, DocumentState::Failed);
    EXPECT_THAT(documents[3].reason, HasSubstr("chapters of the EPUB add up to more than 256 MB"));
    EXPECT_EQ(documents[4].state, DocumentState::OnShelf) << documents[4].reason;
    // None of them ran into the time limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

// Whether a process whose command line holds `text` runs (the bracket keeps pgrep from finding
// its own shell).
bool Running(const std::string& text) {
    // The text "sleep 7123" becomes the pattern "[s]leep 7123", which matches the process but not
    // the shell's own command line, where the brackets stand. The text is read as a regular
    // expression inside single quotes, so it must not be empty or contain a single quote.
    const std::string pgrep =
        "pgrep -f -- '[" + text.substr(0, 1) + "]" + text.substr(1) + "' > /dev/null";
    return std::system(pgrep.c_str()) == 0;
}

// Looks ten times a second and returns as soon as no match is left; 5 seconds make 50 looks. False
// means a process was still there at each of them.
bool GoneWithin(const std::string& text, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (!Running(text)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST_F(PublicationTest, ConvertersDieWithAKilledService) {
    // A stand-in for LibreOffice that starts a program of its own and waits for it, as
    // LibreOffice's starter does.
    ToolFolder folder("tomelo-lasting-office");
    const fs::path& tools = folder.path();
    fs::path lasting = tools / "soffice";
    // The test's process id makes the duration distinctive: id 1234 gives "sleep 71234". Searching
    // for it does not match a sleep from another run, and it lasts far longer than the test.
    const std::string sleep = "sleep 7" + std::to_string(getpid());
    std::ofstream(lasting) << "#!/bin/sh\n" << sleep << " &\nwait\n";
    fs::permissions(lasting, fs::perms::owner_all);
    ServiceProcess service({"--soffice", lasting.string()});
    Device device;
    const std::string cookie = SignIn(service.port(), &device);
    ASSERT_EQ(Publish(service.port(), cookie, ".doc", "not really a DOC", "长久", false), 302);
    bool started = false;
    // Waits up to about ten seconds for the innermost process. Killing the service before it
    // exists would leave nothing to check.
    for (int i = 0; i < 100 && !started; ++i) {
        started = Running(sleep);
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(started);
    // The data folder in the command line ties the match to this service's converter and not to
    // one of another test.
    const std::string converter =
        "--convert-document format=office input=" + service.data_dir().string();
    ASSERT_TRUE(Running(converter));

    service.Kill();
    // The converter and the tool it started die with the service at once; what the tool
    // started in turn is ended by the next start.
    EXPECT_TRUE(GoneWithin(converter, 5));
    EXPECT_TRUE(GoneWithin(lasting.string(), 5));
    // No converters this time: the interrupted document would otherwise be converted again and
    // start a new sleep with the same command line. The log is appended to across starts, so the
    // message awaited below can only come from a start that found something to end.
    ASSERT_TRUE(service.Restart({"--converters", "0"}));
    EXPECT_TRUE(GoneWithin(sleep, 5));
    for (int i = 0; i < 50 && service.Log().find("left running") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_THAT(service.Log(), HasSubstr("ended 1 converter(s) left running"));
}

TEST_F(PublicationTest, OfficeDocumentsGoThroughLibreOfficeWhereItIsInstalled) {
    std::string soffice = FindProgram("soffice");
    if (soffice.empty() || !HavePandoc())
        GTEST_SKIP() << "LibreOffice (soffice) or pandoc is not installed: the office path is "
                        "not tried here";
    ServiceProcess service;
    fs::path scratch = service.scratch_dir();
    std::ofstream(scratch / "source.md") << "# Office\n\nWritten by LibreOffice 中文.\n";
    // pandoc writes a .docx and LibreOffice turns it into the older .doc that is uploaded. The
    // profile folder inside the scratch folder keeps this run apart from any LibreOffice already
    // open for the user.
    std::string command = "cd " + scratch.string() + " && pandoc -o doc.docx source.md && " +
                          soffice + " --headless -env:UserInstallation=file://" + scratch.string() +
                          "/profile --convert-to doc doc.docx >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    Device device;
    const std::string cookie = SignIn(service.port(), &device);
    ASSERT_EQ(
        Publish(service.port(), cookie, ".doc", ReadFile(scratch / "doc.doc"), "旧格式", false),
        302);
    auto documents = Settled(service.data_dir(), std::stoll(device.userid), 1);
    ASSERT_EQ(documents.size(), 1u);
    ASSERT_EQ(documents[0].state, DocumentState::OnShelf) << documents[0].reason;
    auto book = Download(service.port(), device, uint32_t(documents[0].book_id));
    ASSERT_TRUE(book);
    EXPECT_THAT(PageText(*book, 1), HasSubstr("Written by LibreOffice 中文."));
}

}  // namespace
}  // namespace tomelo::service::test
