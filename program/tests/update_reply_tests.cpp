// The update check's reply, the version comparison, the package's file name and the progress
// texts.
#include <gtest/gtest.h>

#include "service/session.h"
#include "update/update_progress.h"
#include "update/update_reply.h"

namespace {

using update::ParseUpdateReply;
using update::UpdateOffer;

// Each case parses into a fresh offer, so a value left from an earlier case cannot stand in for a
// field the parser missed. The third case shows that the address is taken as a plain token: "x"
// passes without a scheme or host.
TEST(UpdateReply, ReadsTheVersionAndTheAddress) {
    struct Case {
        const char* reply;
        const char* version;
        const char* address;
    };
    const Case cases[] = {
        // The service's two paragraphs.
        {"<p>LastVersion:112</p><p>DownloadURL:http://h:1/software/package/tomelo112.rar</p>",
         "112", "http://h:1/software/package/tomelo112.rar"},
        // Any white space between and around the fields; tags or not.
        {"\r\n  LastVersion:2024 \t\n DownloadURL:http://h/p.rar\r\n", "2024", "http://h/p.rar"},
        {"<p>LastVersion:113</p>\n<p>DownloadURL:x</p>trailing words", "113", "x"},
        // The address ends at white space (or a NUL byte).
        {"LastVersion:112 DownloadURL:http://h/a.rar and more", "112", "http://h/a.rar"},
    };
    for (const Case& c : cases) {
        UpdateOffer offer;
        ASSERT_TRUE(ParseUpdateReply(c.reply, offer)) << c.reply;
        EXPECT_EQ(offer.version, c.version) << c.reply;
        EXPECT_EQ(offer.address, c.address) << c.reply;
    }
    UpdateOffer offer;
    // The explicit length of 40 carries the NUL and the "b" behind it into the string. Built from
    // the literal alone, the string would stop after 38 characters and the NUL ending would go
    // untested.
    ASSERT_TRUE(
        ParseUpdateReply(std::string("LastVersion:112 DownloadURL:http://h/a\0b", 40), offer));
    EXPECT_EQ(offer.address, "http://h/a");
}

TEST(UpdateReply, RefusesRepliesWithoutBothFieldsOrBeyondTheLimits) {
    // One digit over the limit: the last check of this test accepts 19 nines, so 20 must be
    // refused.
    const std::string longVersion(20, '9');
    const std::string longAddress = "http://h/" + std::string(1015, 'a');  // 1024 characters
    const std::string replies[] = {
        "",
        "<html>Service unavailable</html>",
        "<p>LastVersion:112</p>",
        "<p>LastVersion:</p><p>DownloadURL:http://h/p.rar</p>",
        "<p>LastVersion:112</p><p>DownloadURL:</p>",
        // No white space after the version: the token runs on, the second field is missing.
        "LastVersion:112DownloadURL:http://h/p.rar",
        "lastversion:112 downloadurl:http://h/p.rar",
        "Version:112 LastVersion:113 DownloadURL:http://h/p.rar",
        "LastVersion:" + longVersion + " DownloadURL:http://h/p.rar",
        "LastVersion:112 DownloadURL:" + longAddress,
    };
    for (const std::string& reply : replies) {
        // The fields start with a marker, so the check after the call shows that a refused reply
        // leaves the caller's version as it was.
        UpdateOffer offer{"kept", "kept"};
        EXPECT_FALSE(ParseUpdateReply(reply, offer)) << reply;
        EXPECT_EQ(offer.version, "kept");
    }
    // At the limits exactly the reply is read.
    UpdateOffer offer;
    EXPECT_TRUE(ParseUpdateReply(
        "LastVersion:" + std::string(19, '9') + " DownloadURL:" + longAddress.substr(1), offer));
    EXPECT_EQ(offer.address.size(), 1023u);
}

// Versions compare as strings from the first byte on, not as numbers. "12" beats "111" because '2'
// is above '1' at the second byte, and "1000" loses there with '0' against '1'. When one is a
// prefix of the other the longer is greater, so "1110" beats "111". A numeric comparison would
// turn the "12" and "1000" results round.
TEST(UpdateReply, OnlyAByteWiseGreaterVersionIsNewer) {
    EXPECT_TRUE(update::IsNewerVersion("112", "111"));
    EXPECT_TRUE(update::IsNewerVersion("12", "111"));
    EXPECT_TRUE(update::IsNewerVersion("1110", "111"));
    EXPECT_FALSE(update::IsNewerVersion("111", "111"));
    EXPECT_FALSE(update::IsNewerVersion("110", "111"));
    EXPECT_FALSE(update::IsNewerVersion("1000", "111"));  // sorts before 111
    EXPECT_FALSE(update::IsNewerVersion("", "111"));
}

TEST(UpdateReply, TheBuildsClientVersionIsTheOneItWasGiven) {
    // This suite carries the update resources as the program does, with the default version.
    EXPECT_STREQ(ClientVersion(), TOMELO_TEST_CLIENT_VERSION);
    // The literal pins the default itself: the check before it would still pass if the macro and
    // the resources moved to another version together.
    EXPECT_STREQ(ClientVersion(), "111");
}

// Only the text after the last slash or backslash is judged, so the colon in "h:1" does no harm
// while the one in "a.rar:stream" does. Device names are refused in either letter case and with an
// extension, as "nul.rar" shows. Names the update folder uses itself, such as Package.exe, are
// refused because a package stored under one would collide with that file.
TEST(PackageName, KeepsOnlyTheLastPartOfAUsableName) {
    struct Case {
        const wchar_t* given;
        const wchar_t* stored;
    };
    const Case cases[] = {
        {L"http://h:1/software/package/tomelo112.rar", L"tomelo112.rar"},
        {L"tomelo112.rar", L"tomelo112.rar"},
        {L"..\\..\\tomelo.exe", L"tomelo.exe"},
        {L"/etc/../x/y\\z.rar", L"z.rar"},
        {L"新版本.rar", L"新版本.rar"},
        // Names that cannot be used fall back to the fixed name.
        {L"", update::kFallbackPackageName},
        {L"http://h/software/package/", update::kFallbackPackageName},
        {L"..", update::kFallbackPackageName},
        {L"http://h/....", update::kFallbackPackageName},
        {L"http://h/download?id=7", update::kFallbackPackageName},
        {L"a.rar:stream", update::kFallbackPackageName},
        {L"a\"b.rar", update::kFallbackPackageName},
        {L"tab\there.rar", update::kFallbackPackageName},
        {L"name.rar.", update::kFallbackPackageName},
        {L"name.rar ", update::kFallbackPackageName},
        {L"CON", update::kFallbackPackageName},
        {L"nul.rar", update::kFallbackPackageName},
        {L"com1.rar", update::kFallbackPackageName},
        {L"LPT9", update::kFallbackPackageName},
        {L"/UnPack.bin", update::kFallbackPackageName},
        {L"package.EXE", update::kFallbackPackageName},
        {L"handed-over.txt", update::kFallbackPackageName},
        {L"http://h/software/package/-y.rar", update::kFallbackPackageName},
        {L"-", update::kFallbackPackageName},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(update::PackageFileName(c.given), c.stored) << c.given;
    }
    // Near misses that stay usable: a device name must match whole, and a hyphen is refused only
    // at the start.
    EXPECT_EQ(update::PackageFileName(L"com10.rar"), L"com10.rar");
    EXPECT_EQ(update::PackageFileName(L"console.rar"), L"console.rar");
    EXPECT_EQ(update::PackageFileName(L"tomelo-112.rar"), L"tomelo-112.rar");
}

// The second head has no Content-Disposition, yet its filename= is found. A missing name and an
// empty quoted one both give an empty string, so a caller cannot tell them apart.
TEST(PackageName, TheHeadsNameLosesItsQuotes) {
    EXPECT_EQ(update::HeadPackageName("HTTP/1.1 200 OK\r\nContent-Disposition: attachment; "
                                      "filename=\"tomelo112.rar\"\r\nContent-Length: 3\r\n\r\n"),
              L"tomelo112.rar");
    EXPECT_EQ(update::HeadPackageName("HTTP/1.1 200 OK\r\nfilename=plain.rar\r\n\r\n"),
              L"plain.rar");
    EXPECT_EQ(update::HeadPackageName("HTTP/1.1 200 OK\r\nfilename=\"\"\r\n\r\n"), L"");
    EXPECT_EQ(update::HeadPackageName("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n"), L"");
}

TEST(UpdateStatus, ShowsTheBytesInTheSizeUnits) {
    // The label after the head of a package of 2,000,000 bytes.
    EXPECT_EQ(update::HeadStatusText(L"Downloaded", 2000000), L"Downloaded 0B/1.9MB");
    // Units step by 1024 and show one decimal: 51200 / 1024 is 50.0KB, and 2000000 / 1048576 is
    // 1.907, shown as 1.9MB.
    EXPECT_EQ(update::DataStatusText(L"Downloaded", 51200, 2000000), L"Downloaded 50.0KB/1.9MB");
    EXPECT_EQ(update::DataStatusText(L"下载进度", 2000000, 2000000), L"下载进度 1.9MB/1.9MB");
}

}  // namespace
