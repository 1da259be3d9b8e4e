/*
 * Checks the shell helpers against fixed tables and against the running system: texts for sizes
 * and durations, path and file functions, resources, device facts, icons, drops and the
 * single-instance start. File tests work in a temporary folder of their own. The last test depends
 * on its order: the first application object must stay alive, so that later ones find its mutex,
 * and the counting window must exist before the plain start sends its wake message. RegisterWake
 * comes before InitInstance throughout, because the start decides by what it found.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <cstring>
#include <regex>

#include "resource.h"
#include "shell/iwinapp.h"
#include "support.h"
#include "test_resources.h"

using testsupport::TempFolder;

// The value is divided by 1024 until it is below 1024, and the one decimal is cut, not rounded:
// 1048575 / 1024 is 1023.999 and gives 1,023.9KB, and 5000000 bytes are 4.768 MB and give 4.7MB.
// What is still 1024 or more at the last unit becomes a question mark.
TEST(FormatByteSizeTest, FiveUnits) {
    const struct {
        uint64_t count;
        const wchar_t* text;
    } cases[] = {
        {0, L"0.0B"},
        {512, L"512.0B"},
        {1010, L"1,010.0B"},
        {1023, L"1,023.0B"},
        {1024, L"1.0KB"},
        {1536, L"1.5KB"},
        {1048575, L"1,023.9KB"},
        {5000000, L"4.7MB"},
        {1099511627776ull, L"1.0TB"},
        {1024ull << 40, L"?"},
        // A negative 32-bit count widened by sign extension.
        {static_cast<uint64_t>(static_cast<int64_t>(-1)), L"?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatByteSize(c.count), c.text) << c.count;
    }
    // The unit list sets the range: 2048 needs the second unit and has it, while 5000 needs a
    // second one that is not there.
    EXPECT_EQ(FormatByteSize(2048, {L"b", L"k"}), L"2.0k");
    EXPECT_EQ(FormatByteSize(5000, {L"b"}), L"?");
}

// From a minute upwards the two largest units are shown, even if the second is zero; below that
// there is one. The rest is dropped, so 59999 gives 59 seconds. The largest 32-bit value is 24
// days and 73883647 milliseconds, which is 20 whole hours.
TEST(FormatDurationTest, ChineseUnits) {
    const struct {
        int32_t milliseconds;
        const wchar_t* text;
    } cases[] = {
        {0, L"0毫秒"},           {999, L"999毫秒"},
        {1000, L"1秒"},          {59999, L"59秒"},
        {60000, L"1分0秒"},      {200000, L"3分20秒"},
        {7200000, L"2小时0分"},  {86400000, L"1天0小时"},
        {90000000, L"1天1小时"}, {2147483647, L"24天20小时"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDuration(c.milliseconds), c.text) << c.milliseconds;
    }
}

TEST(PathHelpersTest, NamesExtensionsAndProgramFolder) {
    EXPECT_EQ(FileExtOfPath(L"a.b\\c.PDF"), L".PDF");
    // Without a dot the whole text comes back, not an empty one, so a caller cannot take an empty
    // result as the sign of a missing extension.
    EXPECT_EQ(FileExtOfPath(L"noext"), L"noext");
    EXPECT_EQ(FileNameOfPath(L"C:\\x\\y.tomelo", L'\\', true), L"y");
    EXPECT_EQ(FileNameOfPath(L"C:\\x\\y.tomelo", L'\\', false), L"y.tomelo");
    EXPECT_EQ(FileNameOfPath(L"/a/b/c.rar", L'/', false), L"c.rar");
    EXPECT_EQ(FileNameOfPath(L"plain", L'\\', false), L"plain");

    // The folder keeps its closing backslash, so a file name can be appended directly; a bare
    // program name gives an empty text, which makes such a path relative.
    EXPECT_EQ(FolderOfProgram(L"tomelo.exe"), L"");
    EXPECT_EQ(FolderOfProgram(L"C:\\A B\\tomelo.exe"), L"C:\\A B\\");
    EXPECT_EQ(FolderOfProgram(L"..\\tomelo.exe"), L"..\\");
}

TEST(PathHelpersTest, SplitCommandLineFollowsThePlatformRules) {
    std::vector<std::wstring> arguments;
    // The quotes around an argument are removed and keep its spaces together, while a backslash
    // before a quote makes the quote part of the argument.
    EXPECT_EQ(SplitCommandLineText(L"\"C:\\A B\\tomelo.exe\" 1 \"two words\" a\\\"b",
                                             arguments),
              4);
    EXPECT_EQ(arguments,
              (std::vector<std::wstring>{L"C:\\A B\\tomelo.exe", L"1", L"two words", L"a\"b"}));

    CIWinApp app;
    app.SetArguments({L"C:\\A B\\tomelo.exe", L"1"});
    EXPECT_EQ(app.ProgramFolder(), L"C:\\A B\\");
    app.SetArguments({L"tomelo.exe"});
    EXPECT_EQ(app.ProgramFolder(), L"");
}

TEST(FileHelpersTest, CreateFolderPathExistsAndLength) {
    TempFolder temp;
    // Folders are made up to the last backslash and what follows is taken as a file name, so 42 is
    // created only because of the closing backslash.
    CreateFolderPath(temp / L"p\\shelf\\42\\");
    EXPECT_TRUE(testsupport::PathExists(temp / L"p\\shelf\\42"));
    CreateFolderPath(temp / L"q\\f.txt");
    EXPECT_TRUE(testsupport::PathExists(temp / L"q"));
    EXPECT_FALSE(testsupport::PathExists(temp / L"q\\f.txt")) << "the last part is not created";

    ASSERT_TRUE(testsupport::WriteBytes(temp / L"p\\书.tomelo", std::string(3000, 'x')));
    EXPECT_TRUE(FileExists(temp / L"p\\书.tomelo"));
    EXPECT_TRUE(FileExists(temp / L"p\\*.tomelo"));
    EXPECT_FALSE(FileExists(temp / L"p\\*.bmk"));
    EXPECT_EQ(FileLength(temp / L"p\\书.tomelo"), 3000u);
    // A missing file has length 0, the same as an empty one; FileExists tells them apart.
    EXPECT_EQ(FileLength(temp / L"p\\missing"), 0u);
}

TEST(FileHelpersTest, ExtractResourceToFile) {
    TempFolder temp;
    ASSERT_EQ(ExtractResourceToFile(IDR_TEST_BLOB, L"BIN", temp / L"blob.bin"), 1);
    // The length 12 is given because the data holds a zero byte, at which a plain literal would
    // end.
    EXPECT_EQ(testsupport::ReadBytes(temp / L"blob.bin"), std::string("blob\0\1\2\xff end", 12));

    // Overwrites, and gives the default shelf document byte for byte.
    ASSERT_TRUE(testsupport::WriteBytes(temp / L"shelf.xml", std::string(5000, 'z')));
    // The old file is 5000 bytes long, more than the resource, so leftover bytes would show if it
    // were not cut.
    ASSERT_EQ(ExtractResourceToFile(IDR_SHELF_DEFAULT, L"XML", temp / L"shelf.xml"), 1);
    EXPECT_EQ(testsupport::ReadBytes(temp / L"shelf.xml"),
              "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
              "<Tomelo name=\"Tomelovuvo\">\r\n"
              "\t<body bgm=\"0xffffff\"/>\r\n"
              "\t<book last=\"0\"/>\r\n"
              "</Tomelo>\r\n");

    EXPECT_EQ(ExtractResourceToFile(4711, L"XML", temp / L"none.xml"), 0);
    EXPECT_FALSE(testsupport::PathExists(temp / L"none.xml"));
    EXPECT_EQ(ExtractResourceToFile(IDR_SHELF_DEFAULT, L"XML",
                                              temp / L"no\\such\\folder\\shelf.xml"),
              0);
}

TEST(FileHelpersTest, StringTableHoldsTheShelfFailureMessage) {
    wchar_t text[64] = {};
    ASSERT_GT(::LoadStringW(::GetModuleHandleW(nullptr), IDS_SHELF_LOAD_FAILED, text, 64), 0);
    EXPECT_STREQ(text, L"加载信息文件失败");
}

TEST(DeviceFactsTest, TimeAddressSystemAndScreen) {
    const std::wstring now = FormatNow(L"%Y-%m-%d %H:%M:%S");
    EXPECT_TRUE(std::regex_match(now, std::wregex(LR"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << now;
    EXPECT_EQ(FormatNow(std::wstring(200, L'x').c_str()), L"") << "longer than 127";

    // Wine reports the host's adapters; a machine without any gives the empty text.
    const std::wstring mac = MacAddressText(L"-");
    if (!mac.empty()) {
        EXPECT_TRUE(std::regex_match(mac, std::wregex(LR"(([0-9A-F]{2}-){5}[0-9A-F]{2})"))) << mac;
        // The separator stands between the pairs alone, so removing it from the first text must
        // give the second.
        EXPECT_EQ(MacAddressText(L""), std::regex_replace(mac, std::wregex(L"-"), L""));
    }

    const std::wstring os = OsNameText();
    EXPECT_NE(os, L"Unknown");
    EXPECT_EQ(os.rfind(L"Microsoft Windows ", 0), 0u) << os;

    int width = 0;
    int height = 0;
    ScreenSize(width, height);
    EXPECT_EQ(width, ::GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(height, ::GetSystemMetrics(SM_CYSCREEN));
    EXPECT_GT(width, 0);
}

// Major and minor number decide, except for 10.0, which two systems share: there the build
// separates 19045 from 22631.
TEST(DeviceFactsTest, SystemNamesByVersion) {
    const struct {
        DWORD major, minor, build;
        const wchar_t* name;
    } cases[] = {
        {4, 0, 0, L"Microsoft Windows NT"},
        {4, 10, 0, L"Microsoft Windows 98"},
        {5, 0, 0, L"Microsoft Windows 2000"},
        {5, 1, 0, L"Microsoft Windows XP"},
        {6, 0, 0, L"Microsoft Windows Vista"},
        {6, 1, 7601, L"Microsoft Windows 7"},
        {6, 2, 9200, L"Microsoft Windows 8"},
        {6, 3, 9600, L"Microsoft Windows 8.1"},
        {10, 0, 19045, L"Microsoft Windows 10"},
        {10, 0, 22631, L"Microsoft Windows 11"},
        {3, 51, 0, L"Unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OsNameOfVersion(c.major, c.minor, c.build), c.name)
            << c.major << "." << c.minor << "." << c.build;
    }
}

TEST(ShellServicesTest, FileIconDropAndShowInFolder) {
    // The last argument chooses the size: false asks for the small icon, as the width check
    // confirms. The caller owns the icon and destroys it.
    SHFILEINFOW info;
    // By name only: the file need not exist.
    ASSERT_TRUE(ShellFileIcon(L"C:\\nowhere\\报告.txt", info, false));
    EXPECT_NE(info.hIcon, nullptr);
    int smallWidth = 0;
    {
        // GetIconInfo makes new bitmaps that the caller must delete. A monochrome icon has no
        // colour bitmap, so the width then comes from the mask.
        ICONINFO icon{};
        ASSERT_TRUE(::GetIconInfo(info.hIcon, &icon));
        BITMAP bitmap{};
        ::GetObjectW(icon.hbmColor != nullptr ? icon.hbmColor : icon.hbmMask, sizeof(bitmap),
                     &bitmap);
        smallWidth = bitmap.bmWidth;
        ::DeleteObject(icon.hbmColor);
        ::DeleteObject(icon.hbmMask);
    }
    EXPECT_EQ(smallWidth, ::GetSystemMetrics(SM_CXSMICON));
    ::DestroyIcon(info.hIcon);

    // A drop of two files as the shell builds it.
    const std::wstring files =
        std::wstring(L"C:\\docs\\第一.pdf") + L'\0' + L"C:\\b.doc" + L'\0' + L'\0';
    // An extra zero ends the list of names. files.size() counts the zeros inside the string too,
    // so both names and the end mark are copied.
    const size_t bytes = sizeof(DROPFILES) + files.size() * sizeof(wchar_t);
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    ASSERT_NE(memory, nullptr);
    auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::memcpy(reinterpret_cast<BYTE*>(drop) + sizeof(DROPFILES), files.data(),
                files.size() * sizeof(wchar_t));
    ::GlobalUnlock(memory);
    EXPECT_EQ(DroppedFileName(static_cast<HDROP>(memory)), L"C:\\docs\\第一.pdf");
    ::GlobalFree(memory);

    EXPECT_FALSE(ShowInFolder(L"C:\\no\\such\\file.tomelo"));
}

namespace {

// An application object with a command line of its own and instance names no other test uses.
class TestApp : public CIWinApp {
public:
    // The process id keeps test runs at the same time apart, while objects within one process
    // share the names and so meet the same mutex and message.
    explicit TestApp(std::wstring commandLine) : commandLine_(std::move(commandLine)) {
        const std::wstring suffix = std::to_wstring(::GetCurrentProcessId());
        SetInstanceNames(L"TomeloTestWake" + suffix, L"TomeloTestMutex" + suffix);
    }
    std::wstring CommandLine() const override { return commandLine_; }

private:
    std::wstring commandLine_;
};

// A top-level window that counts one registered message.
struct WakeCounter {
    UINT message;
    int count = 0;
    HWND window = nullptr;
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
        // Messages arrive during window creation, before the pointer is stored, so self may still
        // be null.
        auto* self = reinterpret_cast<WakeCounter*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self != nullptr && msg == self->message) {
            ++self->count;
            return 0;
        }
        return ::DefWindowProcW(hwnd, msg, w, l);
    }
};

}  // namespace

TEST(SingleInstanceTest, SecondPlainStartWakesTheFirstAndEnds) {
    TestApp first(L"\"C:\\Program Files\\Tomelo\\tomelo.exe\"");
    first.RegisterWake();
    ASSERT_NE(first.RegisteredWakeMessage(), 0u);
    EXPECT_FALSE(first.InstanceMutexExisted());
    ASSERT_TRUE(first.InitInstance());
    EXPECT_EQ(first.ProgramFolder(), L"C:\\Program Files\\Tomelo\\");
    ASSERT_EQ(first.ArgumentList().size(), 1u);

    WNDCLASSW wc{};
    wc.lpfnWndProc = &WakeCounter::Procedure;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TomeloWakeCounter";
    ::RegisterClassW(&wc);
    WakeCounter counter{first.RegisteredWakeMessage()};
    counter.window = ::CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10,
                                       nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(counter.window, nullptr);
    ::SetWindowLongPtrW(counter.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&counter));

    {
        // This start finds the mutex as well, but its argument lets it run on.
        TestApp withArgument(L"tomelo.exe 1");
        withArgument.RegisterWake();
        EXPECT_TRUE(withArgument.InstanceMutexExisted());
        EXPECT_TRUE(withArgument.InitInstance()) << "a start with an argument runs on";
    }
    {
        TestApp plain(L"tomelo.exe");
        plain.RegisterWake();
        EXPECT_FALSE(plain.InitInstance());
    }
    for (int i = 0; i < 100 && counter.count == 0; ++i) {
        testsupport::PumpMessages(10);
    }
    // Exactly one: the plain start sent the wake message, and the start with an argument sent
    // none.
    EXPECT_EQ(counter.count, 1);
    ::DestroyWindow(counter.window);
}
