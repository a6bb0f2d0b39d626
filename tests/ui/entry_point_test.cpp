/*
 * Runs the built program as a child process and checks its command-line behaviour. The cases are
 * the one-line error when no display is reachable, screenshots of a named page at the default or a
 * requested size, the plain-widgets switch and its single log line, importing and selecting a chat
 * before a screenshot, and the refusal of a malformed size or an unknown page. Each test sets the
 * child's environment with ScopedEnv before run_program, and most point the home variable at a
 * TempDir. Several runs also check that no settings.json ends up in that home.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <filesystem>
#include <optional>
#include <string>

#include "support/scoped_env.h"
#include "support/test_support.h"

namespace qv::test {
namespace {

namespace stdfs = std::filesystem;

// The program runs as a child that inherits this process's environment.
TEST(EntryPoint, WithoutADisplayItSaysSoInOneLine) {
    TempDir home;
    const ScopedEnv home_env("QUENVARRO_HOME", home.path().string());
    // Unsetting the platform and Wayland variables leaves DISPLAY as the only route to a display.
    const ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
    const ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    // Runs once with DISPLAY unset and once with it set to a display name, and expects the same
    // failure from both.
    for (const std::optional<std::string>& display :
         {std::optional<std::string>(), std::optional<std::string>(":4711")}) {
        const ScopedEnv display_env("DISPLAY", display);
        const CommandResult run = run_program("quenvarro-studio", {});
        // Exit code 1 is expected here, unlike the 2 returned for an unknown page.
        EXPECT_EQ(run.exit_code, 1) << display.value_or("unset");
        EXPECT_EQ(run.out, "");
        // The first newline must be the last character, so stderr is exactly one line. An empty
        // stderr would also pass this check, since npos equals 0 - 1 as size_t, but the next check
        // rules that out.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_NE(run.err.find("no display"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("`quenvarro`"), std::string::npos) << run.err;
    }
    // A failed start must not write a settings file.
    EXPECT_FALSE(stdfs::exists(home / ".quenvarro-studio" / "settings.json"));
}

TEST(EntryPoint, ScreenshotOfAPageLeavesTheSettingsAlone) {
    TempDir home;
    const ScopedEnv home_env("QUENVARRO_HOME", home.path().string());
    // The offscreen platform lets the child render its window with no display at all.
    const ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    const auto picture = home / "tools.png";
    const CommandResult run =
        run_program("quenvarro-studio", {"--page", "tools", "--screenshot", picture.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(picture.string())));
    // Without --size the screenshot comes out at 1380x860.
    EXPECT_EQ(image.size(), QSize(1380, 860));
    EXPECT_FALSE(stdfs::exists(home / ".quenvarro-studio" / "settings.json"));
    // The child reports its widget mode on stderr; without the plain switch it reports the rich
    // mode.
    EXPECT_NE(run.err.find("quenvarro-studio: widgets: rich (Fusion, style sheet, SVG marks)\n"),
              std::string::npos)
        << run.err;
}

TEST(EntryPoint, PlainWidgetsOnRequestAndTheChoiceIsLoggedOnce) {
    TempDir home;
    const ScopedEnv home_env("QUENVARRO_HOME", home.path().string());
    const ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    const ScopedEnv plain("QUENVARRO_PLAIN_WIDGETS", "1");
    const auto picture = home / "chats.png";
    const CommandResult run =
        run_program("quenvarro-studio",
                    {"--page", "chats", "--screenshot", picture.string(), "--size", "1120x720"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // With QUENVARRO_PLAIN_WIDGETS=1 the mode line names the plain mode and the variable that
    // chose it.
    const std::string line = "quenvarro-studio: widgets: plain (QUENVARRO_PLAIN_WIDGETS=1)\n";
    const auto at = run.err.find(line);
    ASSERT_NE(at, std::string::npos) << run.err;
    // No further "widgets:" text appears after the first line, so the choice is logged once.
    EXPECT_EQ(run.err.find("widgets:", at + line.size()), std::string::npos) << run.err;
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(picture.string())));
    // --size sets the screenshot's dimensions.
    EXPECT_EQ(image.size(), QSize(1120, 720));
    // The window's own background, not a style sheet's.
    EXPECT_EQ(image.pixelColor(image.width() - 4, image.height() / 2), QColor(0x0B, 0x10, 0x20));
}

TEST(EntryPoint, ScreenshotOfTheChatsPageCanImportAndSelectFirst) {
    TempDir home;
    const ScopedEnv home_env("QUENVARRO_HOME", home.path().string());
    const ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    // A chat file of one user message, placed in the home for the child to import.
    const auto chat = home.write("sohbet.jsonl", R"({"role":"user","content":"Merhaba"})"
                                                 "\n");
    const auto picture = home / "chats.png";
    const CommandResult run =
        run_program("quenvarro-studio", {"--page", "chats", "--screenshot", picture.string(),
                                         "--import", chat.string(), "--select", "1"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(picture.string())));
    EXPECT_EQ(image.size(), QSize(1380, 860));
    EXPECT_FALSE(stdfs::exists(home / ".quenvarro-studio" / "settings.json"));
}

TEST(EntryPoint, MalformedSizeIsRefused) {
    const ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    // The cases lack a part, have an extra part, or give a negative width; each must fail with a
    // message naming the WIDTHxHEIGHT form.
    for (const char* size : {"1120", "1120x", "x720", "1120x720x3", "-5x720"}) {
        const CommandResult run = run_program("quenvarro-studio", {"--size", size});
        // Only a non-zero exit is required, not a particular code.
        EXPECT_NE(run.exit_code, 0) << size;
        EXPECT_NE(run.err.find("WIDTHxHEIGHT"), std::string::npos) << size << ": " << run.err;
    }
}

TEST(EntryPoint, UnknownPageIsRefused) {
    const ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    const CommandResult run = run_program("quenvarro-studio", {"--page", "nowhere"});
    // An unknown page exits with code 2 and names the rejected page in quotes.
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("unknown page 'nowhere'"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace qv::test
