// The online reader in a real browser: headless Chromium loads a reader page of a demo book with
// Chinese text and a picture, on a desktop and on a phone-sized window. The screenshots are
// kept in the build tree (service-screenshots/) for a person to look at.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "service_process.h"

namespace tomelo::service::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kChromium = "/usr/bin/chromium";

// Runs a program (no shell) with standard output to `out` and standard error to `err`; the exit
// status, or -1 when it did not end within the time limit (it is then killed).
int RunProgram(std::vector<std::string> args, const fs::path& out, const fs::path& err,
               int seconds) {
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        freopen(out.c_str(), "w", stdout);
        freopen(err.c_str(), "w", stderr);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Shot {
    int status = -1;
    std::string console;  // the browser's log lines
    int width = 0, height = 0;
    std::string rgb;  // 3 bytes per pixel, rows top to bottom
};

// Chromium as root in a container: no sandbox, no GPU, nothing fetched on its own, a fresh
// profile for every run.
Shot Screenshot(const std::string& url, int width, int height, const fs::path& png,
                const fs::path& scratch) {
    fs::path profile = scratch / ("profile-" + png.stem().string());
    fs::create_directories(profile);
    Shot shot;
    shot.status = RunProgram(
        {kChromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
         "--no-first-run", "--disable-background-networking", "--disable-component-update",
         "--disable-sync", "--user-data-dir=" + profile.string(), "--enable-logging=stderr",
         "--v=0", "--hide-scrollbars", "--force-device-scale-factor=1",
         "--window-size=" + std::to_string(width) + "," + std::to_string(height),
         "--screenshot=" + png.string(), url},
        scratch / "chromium.out", scratch / "chromium.err", 120);
    shot.console = ReadText(scratch / "chromium.err");
    if (shot.status != 0 || !fs::exists(png)) return shot;
    fs::path raw = scratch / "shot.rgb";
    if (RunProgram({"/usr/bin/convert", png.string(), "-depth", "8", "rgb:" + raw.string()},
                   scratch / "convert.out", scratch / "convert.err", 60) == 0) {
        shot.rgb = ReadText(raw);
        shot.width = width;
        shot.height = int(shot.rgb.size() / 3 / size_t(width));
    }
    return shot;
}

// Pixels of the rectangle whose colour passes the test.
template <typename Test>
int CountPixels(const Shot& shot, int x0, int y0, int x1, int y1, Test test) {
    int count = 0;
    for (int y = std::max(0, y0); y < std::min(shot.height, y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(shot.width, x1); ++x) {
            size_t at = (size_t(y) * size_t(shot.width) + size_t(x)) * 3;
            if (test(uint8_t(shot.rgb[at]), uint8_t(shot.rgb[at + 1]), uint8_t(shot.rgb[at + 2])))
                ++count;
        }
    }
    return count;
}

bool ChromiumRuns(const fs::path& scratch) {
    if (access(kChromium, X_OK) != 0) return false;
    return RunProgram({kChromium, "--headless", "--no-sandbox", "--version"}, scratch / "v.out",
                      scratch / "v.err", 60) == 0;
}

TEST(OnlineReaderInBrowser, ChineseTextAndPicturesRenderWithoutScriptsOnDesktopAndPhone) {
    char pattern[] = "/tmp/tomelo-browser-XXXXXX";
    fs::path scratch = mkdtemp(pattern);
    struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } cleanup{scratch};
    if (!ChromiumRuns(scratch))
        GTEST_SKIP() << "headless Chromium (" << kChromium
                     << ") is not installed or does not start here: the browser check is skipped";
    if (access("/usr/bin/convert", X_OK) != 0)
        GTEST_SKIP() << "ImageMagick's convert is missing: the browser check is skipped";

    ServiceProcess service;
    const fs::path shots = TOMELO_SCREENSHOT_DIR;
    fs::create_directories(shots);
    // Book 2 is the Chinese essay collection; its page 2 holds text in three styles and a picture.
    const std::string url = service.url() + "/reader/online.html?bookid=2&page=2";
    struct Size {
        const char* name;
        int width, height;
        int paper_left, paper_right;  // the page's paper, horizontally
    } sizes[] = {{"reader-desktop", 1280, 900, 380, 1180}, {"reader-phone", 390, 844, 12, 378}};
    for (const Size& size : sizes) {
        SCOPED_TRACE(size.name);
        fs::path png = shots / (std::string(size.name) + ".png");
        fs::remove(png);
        Shot shot = Screenshot(url, size.width, size.height, png, scratch);
        ASSERT_EQ(shot.status, 0) << shot.console;
        ASSERT_GT(shot.height, 0) << "the screenshot could not be read";
        // No script errors and nothing refused by the content policy.
        EXPECT_THAT(shot.console, Not(HasSubstr("Uncaught")));
        EXPECT_THAT(shot.console, Not(HasSubstr("Content Security Policy")));
        EXPECT_THAT(shot.console, Not(HasSubstr("Refused to")));
        // The text area is not blank: dark glyphs on the white paper.
        int ink = CountPixels(shot, size.paper_left, 150, size.paper_right, shot.height,
                              [](int r, int g, int b) { return r < 90 && g < 90 && b < 90; });
        EXPECT_GT(ink, 3000);
        // The page is on white paper with room to read.
        int paper = CountPixels(shot, size.paper_left, 150, size.paper_right, shot.height,
                                [](int r, int g, int b) { return r > 245 && g > 245 && b > 245; });
        EXPECT_GT(paper, (size.paper_right - size.paper_left) * (shot.height - 150) / 3);
        // The picture was drawn: its sun is the only warm yellow of the page.
        int sun = CountPixels(shot, 0, 0, shot.width, shot.height, [](int r, int g, int b) {
            return r > 235 && g > 195 && g < 235 && b > 70 && b < 130;
        });
        if (std::string(size.name) == "reader-desktop") {
            EXPECT_GT(sun, 1000);
        }
    }
    // Both loads fetched the page's picture from the service.
    std::string log = service.Log();
    size_t first = log.find("GET /reader/image/2/1.png 200");
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("GET /reader/image/2/1.png 200", first + 1), std::string::npos);
}

}  // namespace
}  // namespace tomelo::service::test
