/*
 * Checks which object App::Current() names while application objects nest, and how profile values
 * travel to the registry and back. The profile tests share a fixture whose App gets a program name
 * with the process id in it, so parallel runs write under separate keys, and each test's key is
 * deleted afterwards. One test sets no registry key and shows that writes are then refused and
 * reads give the caller's default.
 */
#include <gtest/gtest.h>

#include "base/app.h"
#include "base/handles.h"

using tomelo::App;

namespace {

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_.SetProgramName(L"ProfileTest" + std::to_wstring(::GetCurrentProcessId()));
        app_.SetRegistryKey(L"TomeloTests");
    }
    // Deletes the program's key with the sections below it, so no value reaches the next test; the
    // TomeloTests key above it stays.
    void TearDown() override {
        ::RegDeleteTreeW(HKEY_CURRENT_USER,
                         (L"Software\\TomeloTests\\" + app_.ProgramName()).c_str());
    }
    App app_;
};

}  // namespace

TEST(AppTest, CurrentIsTheLatestApplicationObject) {
    App outer;
    EXPECT_EQ(App::Current(), &outer);
    {
        App inner;
        EXPECT_EQ(App::Current(), &inner);
    }
    // The end of the inner object has to bring the outer one back, or Current() would point at a
    // dead object.
    EXPECT_EQ(App::Current(), &outer);
    EXPECT_EQ(outer.ProgramName(), L"program_base_tests");
}

TEST_F(ProfileTest, StringsLiveUnderKeyProgramAndSection) {
    ASSERT_TRUE(app_.WriteProfileString(L"Login", L"Name", L"读者 Reader"));
    const std::wstring key = L"Software\\TomeloTests\\" + app_.ProgramName() + L"\\Login";
    EXPECT_EQ(app_.ProfileKeyPath(L"Login"), key);
    // Read through the registry API itself, which pins the stored path and the REG_SZ type; a
    // round trip through App alone would not show either.
    wchar_t raw[64] = {};
    DWORD size = sizeof(raw);
    ASSERT_EQ(
        ::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"Name", RRF_RT_REG_SZ, nullptr, raw, &size),
        ERROR_SUCCESS);
    EXPECT_STREQ(raw, L"读者 Reader");

    EXPECT_EQ(app_.GetProfileString(L"Login", L"Name"), L"读者 Reader");
    EXPECT_EQ(app_.GetProfileString(L"Login", L"NAME"), L"读者 Reader") << "names ignore case";
    EXPECT_EQ(app_.GetProfileString(L"login", L"name"), L"读者 Reader") << "sections too";
    EXPECT_EQ(app_.GetProfileString(L"Login", L"Missing", L"fallback"), L"fallback");
    EXPECT_EQ(app_.GetProfileString(L"Other", L"Name", L"fallback"), L"fallback");

    ASSERT_TRUE(app_.WriteProfileString(L"Login", L"name", L""));
    EXPECT_EQ(app_.GetProfileString(L"Login", L"Name", L"fallback"), L"") << "empty is a value";
    // A null value deletes the entry, unlike the empty string above, so the default comes back.
    ASSERT_TRUE(app_.WriteProfileString(L"Login", L"Name", nullptr));
    EXPECT_EQ(app_.GetProfileString(L"Login", L"Name", L"gone"), L"gone");
}

TEST_F(ProfileTest, IntegersAndSectionRemoval) {
    EXPECT_EQ(app_.GetProfileInt(L"Login", L"View", 5), 5u);
    ASSERT_TRUE(app_.WriteProfileInt(L"Login", L"View", 1));
    ASSERT_TRUE(app_.WriteProfileInt(L"Login", L"Big", -2));
    EXPECT_EQ(app_.GetProfileInt(L"Login", L"view", 5), 1u);
    // The getter returns an unsigned value; -2 comes back as 0xFFFFFFFE and the cast restores the
    // sign.
    EXPECT_EQ(static_cast<int>(app_.GetProfileInt(L"Login", L"BIG", 0)), -2);
    // A text value is not an integer.
    ASSERT_TRUE(app_.WriteProfileString(L"Login", L"Id", L"42"));
    EXPECT_EQ(app_.GetProfileInt(L"Login", L"Id", 9), 9u);

    // A null entry name removes the whole section, so the integer and the text in it both fall
    // back to their defaults.
    ASSERT_TRUE(app_.WriteProfileString(L"Login", nullptr, nullptr));
    EXPECT_EQ(app_.GetProfileInt(L"Login", L"View", 5), 5u);
    EXPECT_EQ(app_.GetProfileString(L"Login", L"Id", L"none"), L"none");
}

TEST(AppTest, ProfileWithoutRegistryKeyGivesDefaults) {
    App app;
    EXPECT_FALSE(app.WriteProfileString(L"Login", L"Id", L"1"));
    EXPECT_EQ(app.GetProfileString(L"Login", L"Id", L"d"), L"d");
    EXPECT_EQ(app.GetProfileInt(L"Login", L"View", 3), 3u);
}
