/*
 * Exercises an XML document from opening to saving, and the file replacement that saving relies
 * on. The fixture writes a sample into a temporary folder and opens it; tests then select nodes,
 * change them in memory and save. A save goes through a second file named by ReplacementFileName,
 * so a failed write leaves the old contents in place. A replaceable write routine simulates a full
 * disk, and two threads check that writers of the same path do not mix their data.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "shell/files.h"
#include "shell/xmldoc.h"
#include "support.h"

using testsupport::TempFolder;

namespace {

// Starts with a UTF-8 byte order mark and has Chinese in an attribute and in a text, so both
// reading paths meet multi-byte characters. OpenFailures cuts it by byte count, so a change near
// the start moves that cut.
const char kSample[] =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<Tomelo name=\"\xE4\xB9\xA6\xE6\x9E\xB6\">\r\n"  // 书架
    "\t<body bgm=\"0xffffff\"/>\r\n"
    "\t<note>\xE7\xAC\x94\xE8\xAE\xB0 text</note>\r\n"  // 笔记
    "\t<list><a/><b/><c/></list>\r\n"
    "</Tomelo>\r\n";

class XmlDocTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = temp_ / L"文档.xml";
        ASSERT_TRUE(testsupport::WriteBytes(path_, kSample));
        ASSERT_TRUE(doc_.Open(path_));
    }
    // The write routine is global to the process. Resetting it here covers a test that stops at a
    // failed assertion before its own reset.
    void TearDown() override { SetWriteFileRoutineForTesting(nullptr); }

    TempFolder temp_;
    std::wstring path_;
    XmlDoc doc_;
};

// Writes half of what it is given, then reports a full disk.
BOOL HalfThenDiskFull(HANDLE file, const void* data, DWORD size, DWORD* written) {
    ::WriteFile(file, data, size / 2, written, nullptr);
    ::SetLastError(ERROR_DISK_FULL);
    // The error code is set after the real write, because that call can change it. The FALSE
    // result sends the caller to that code although half of the bytes reached the file.
    return FALSE;
}

}  // namespace

TEST_F(XmlDocTest, ReadsNodesAttributesAndTexts) {
    EXPECT_EQ(doc_.Path(), path_);
    XmlNode root = doc_.SelectNode(L"Tomelo");
    ASSERT_TRUE(root);
    EXPECT_EQ(XmlDoc::GetAttr(root, L"name"), L"书架");
    EXPECT_EQ(XmlDoc::GetAttr(root, L"missing"), L"");
    EXPECT_EQ(XmlDoc::GetText(doc_.SelectNode(L"Tomelo/note")), L"笔记 text");
    EXPECT_FALSE(doc_.SelectNode(L"Tomelo/nothing/here"));

    XmlNode a = XmlDoc::FirstChild(doc_.SelectNode(L"Tomelo/list"));
    XmlNode b = XmlDoc::NextSibling(a);
    EXPECT_EQ(XmlDoc::NodeName(a), L"a");
    EXPECT_EQ(XmlDoc::NodeName(b), L"b");
    // The list holds a, b and c, so the second step from b runs off the end and gives an empty
    // node.
    EXPECT_FALSE(XmlDoc::NextSibling(XmlDoc::NextSibling(b)));

    // Empty nodes give empty results instead of failing.
    const XmlNode empty;
    EXPECT_EQ(XmlDoc::GetAttr(empty, L"x"), L"");
    EXPECT_EQ(XmlDoc::GetText(empty), L"");
    EXPECT_FALSE(XmlDoc::FirstChild(empty));
    EXPECT_FALSE(XmlDoc::NextSibling(empty));
    EXPECT_FALSE(doc_.InsertElement(empty, L"x"));
    EXPECT_FAILED(XmlDoc::SetAttr(empty, L"x", L"y"));
    EXPECT_FAILED(XmlDoc::RemoveNode(empty));
}

TEST_F(XmlDocTest, BuildsAndRemovesElements) {
    XmlNode list = doc_.SelectNode(L"Tomelo/list");
    XmlNode b = doc_.SelectNode(L"Tomelo/list/b");
    // With a reference node the new element goes in front of it; without one, as in the next call,
    // it goes to the end. CreateElement only makes a detached element, which AppendChild then
    // places. Starting from a b c, the steps give a before_b b c last appended, and removing a
    // leaves the order checked below.
    ASSERT_TRUE(doc_.InsertElement(list, L"before_b", b));
    ASSERT_TRUE(doc_.InsertElement(list, L"last"));
    ASSERT_TRUE(doc_.AppendChild(list, doc_.CreateElement(L"appended")));
    ASSERT_SUCCEEDED(XmlDoc::RemoveNode(doc_.SelectNode(L"Tomelo/list/a")));

    std::wstring order;
    for (XmlNode n = XmlDoc::FirstChild(list); n; n = XmlDoc::NextSibling(n)) {
        order += XmlDoc::NodeName(n) + L" ";
    }
    EXPECT_EQ(order, L"before_b b c last appended ");

    XmlNode c = doc_.SelectNode(L"Tomelo/list/c");
    ASSERT_SUCCEEDED(XmlDoc::SetAttr(c, L"title", L"初版"));
    // Setting the same attribute again replaces its value. The markup characters are passed as
    // plain text and come back unchanged, so callers do not escape them.
    ASSERT_SUCCEEDED(XmlDoc::SetAttr(c, L"title", L"再版 & <more>"));
    EXPECT_EQ(XmlDoc::GetAttr(c, L"title"), L"再版 & <more>");
}

TEST_F(XmlDocTest, SaveAndReloadKeepsChineseWithByteOrderMark) {
    XmlDoc::SetAttr(doc_.SelectNode(L"Tomelo/body"), L"作者", L"鲁迅");
    ASSERT_SUCCEEDED(doc_.Save());
    const std::string bytes = testsupport::ReadBytes(path_);
    // rfind with position 0 can match only at the start, so this tests for a prefix without
    // searching the rest.
    EXPECT_EQ(bytes.rfind("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    EXPECT_FALSE(testsupport::PathExists(ReplacementFileName(path_)));

    XmlDoc again;
    ASSERT_TRUE(again.Open(path_));
    EXPECT_EQ(XmlDoc::GetAttr(again.SelectNode(L"Tomelo/body"), L"作者"), L"鲁迅");
    EXPECT_EQ(XmlDoc::GetAttr(again.SelectNode(L"Tomelo"), L"name"), L"书架");
}

TEST_F(XmlDocTest, OpenFailures) {
    XmlDoc doc;
    EXPECT_FALSE(doc.Open(temp_ / L"missing.xml"));
    EXPECT_FALSE(doc.IsOpen());
    ASSERT_TRUE(testsupport::WriteBytes(temp_ / L"bad.xml", "<Tomelo><book></Tomelo>"));
    EXPECT_FALSE(doc.Open(temp_ / L"bad.xml"));
    // The first 60 bytes end inside the name attribute, right after its first Chinese character: 3
    // for the mark, 38 for the declaration, 2 for the line end, 14 up to the quote and 3 for the
    // character.
    ASSERT_TRUE(testsupport::WriteBytes(temp_ / L"cut.xml", std::string(kSample, 60)));
    EXPECT_FALSE(doc.Open(temp_ / L"cut.xml")) << "a truncated document";
    // The file itself is good here, so the failure comes from the class name, which is not
    // registered.
    EXPECT_FALSE(doc.Open(path_, L"No.Such.Class"));
    // No path: a fresh empty document.
    ASSERT_TRUE(doc.Open(L""));
    // An empty parent node stands for the document itself, so the element becomes its root.
    EXPECT_TRUE(doc.AppendChild(XmlNode(), doc.CreateElement(L"root")));
    EXPECT_TRUE(doc.SelectNode(L"root"));
}

TEST_F(XmlDocTest, OpensRelativePaths) {
    // The current directory belongs to the whole process, so it is kept here and put back at the
    // end for later tests.
    wchar_t previous[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(::SetCurrentDirectoryW(temp_.Path().c_str()));
    ::CreateDirectoryW(L"sub", nullptr);
    ASSERT_TRUE(testsupport::CopyTo(path_, temp_ / L"sub\\rel.xml"));
    XmlDoc doc;
    EXPECT_TRUE(doc.Open(L"sub\\rel.xml"));
    EXPECT_TRUE(doc.Open(L".\\sub\\..\\sub\\rel.xml"));
    ::SetCurrentDirectoryW(previous);
}

TEST_F(XmlDocTest, FailedSaveLeavesThePreviousFile) {
    const std::string before = testsupport::ReadBytes(path_);
    XmlDoc::SetAttr(doc_.SelectNode(L"Tomelo"), L"changed", L"1");

    // The disk fills in the middle of the write.
    SetWriteFileRoutineForTesting(&HalfThenDiskFull);
    // The Win32 error of the write reaches the caller as an HRESULT, so the reason for the failure
    // is not lost.
    EXPECT_EQ(doc_.Save(), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    SetWriteFileRoutineForTesting(nullptr);
    EXPECT_EQ(testsupport::ReadBytes(path_), before);
    EXPECT_FALSE(testsupport::PathExists(ReplacementFileName(path_)));

    // The temporary file cannot be created.
    ASSERT_TRUE(::CreateDirectoryW(ReplacementFileName(path_).c_str(), nullptr));
    // A folder now occupies the name of the replacement file, so creating that file fails before
    // anything is written.
    EXPECT_FAILED(doc_.Save());
    EXPECT_EQ(testsupport::ReadBytes(path_), before);
    ::RemoveDirectoryW(ReplacementFileName(path_).c_str());

    // The old document is still whole and loadable; the next save goes through.
    XmlDoc reloaded;
    ASSERT_TRUE(reloaded.Open(path_));
    EXPECT_EQ(XmlDoc::GetAttr(reloaded.SelectNode(L"Tomelo"), L"changed"), L"");
    // The failed saves did not undo the change in memory, so the attribute is written without
    // being set again.
    ASSERT_SUCCEEDED(doc_.Save());
    ASSERT_TRUE(reloaded.Open(path_));
    EXPECT_EQ(XmlDoc::GetAttr(reloaded.SelectNode(L"Tomelo"), L"changed"), L"1");
}

TEST(ReplaceFileContentsTest, ReplacesWholeOrNothing) {
    TempFolder temp;
    const std::wstring path = temp / L"data.bin";
    ASSERT_EQ(ReplaceFileContents(path, "first", 5), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(testsupport::ReadBytes(path), "first");
    ASSERT_EQ(ReplaceFileContents(path, "second!", 7), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(testsupport::ReadBytes(path), "second!");
    // A stale temporary file of an earlier crash does not stand in the way.
    ASSERT_TRUE(testsupport::WriteBytes(ReplacementFileName(path), "stale"));
    ASSERT_EQ(ReplaceFileContents(path, "third", 5), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(testsupport::ReadBytes(path), "third");
    // The parent folders do not exist, and they are not created on the way.
    EXPECT_NE(ReplaceFileContents(temp / L"no\\folder\\x", "x", 1),
              static_cast<DWORD>(ERROR_SUCCESS));
}

TEST(ReplaceFileContentsTest, WritersOfOneFileTakeTurns) {
    // Two copies of the program saving one document at the same moment: every save succeeds and
    // the file always holds one writer's whole contents.
    TempFolder temp;
    const std::wstring path = temp / L"shelf.xml";
    // Different letters and lengths make a mixture visible: the shorter text written over the
    // longer one would leave 50000 old letters at the end.
    const std::string first(200000, 'a');
    const std::string second(150000, 'b');
    std::atomic<int> failures{0};
    // Both threads count into one atomic, and the result is asserted after they have ended. The
    // contents are passed with std::cref because std::thread would otherwise copy them.
    auto writer = [&](const std::string& contents) {
        for (int i = 0; i < 40; ++i) {
            if (ReplaceFileContents(path, contents.data(), contents.size()) != ERROR_SUCCESS) {
                ++failures;
            }
        }
    };
    std::thread one(writer, std::cref(first));
    std::thread two(writer, std::cref(second));
    one.join();
    two.join();
    EXPECT_EQ(failures.load(), 0);
    const std::string kept = testsupport::ReadBytes(path);
    EXPECT_TRUE(kept == first || kept == second);
    EXPECT_FALSE(testsupport::PathExists(ReplacementFileName(path)));
}
