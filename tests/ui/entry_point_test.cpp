#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace qv::test {
namespace {

namespace stdfs = std::filesystem;

// The child inherits this process's environment.
class Environment {
  public:
    Environment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~Environment() {
        if (old_.empty()) {
            unsetenv(name_);
        } else {
            setenv(name_, old_.c_str(), 1);
        }
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

  private:
    const char* name_;
    std::string old_;
};

TEST(EntryPoint, WithoutADisplayItSaysSoInOneLine) {
    TempDir home;
    const Environment home_env("QUENVARRO_HOME", home.path().c_str());
    const Environment platform("QT_QPA_PLATFORM", nullptr);
    const Environment wayland("WAYLAND_DISPLAY", nullptr);
    for (const char* display : {static_cast<const char*>(nullptr), ":4711"}) {
        const Environment display_env("DISPLAY", display);
        const CommandResult run = run_program("quenvarro-studio", {});
        EXPECT_EQ(run.exit_code, 1) << (display ? display : "unset");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_NE(run.err.find("no display"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("`quenvarro`"), std::string::npos) << run.err;
    }
    EXPECT_FALSE(stdfs::exists(home / ".quenvarro-studio" / "settings.json"));
}

TEST(EntryPoint, ScreenshotOfAPageLeavesTheSettingsAlone) {
    TempDir home;
    const Environment home_env("QUENVARRO_HOME", home.path().c_str());
    const Environment platform("QT_QPA_PLATFORM", "offscreen");
    const auto picture = home / "tools.png";
    const CommandResult run =
        run_program("quenvarro-studio", {"--page", "tools", "--screenshot", picture.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(picture.string())));
    EXPECT_EQ(image.size(), QSize(1380, 860));
    EXPECT_FALSE(stdfs::exists(home / ".quenvarro-studio" / "settings.json"));
}

TEST(EntryPoint, UnknownPageIsRefused) {
    const Environment platform("QT_QPA_PLATFORM", "offscreen");
    const CommandResult run = run_program("quenvarro-studio", {"--page", "nowhere"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("unknown page 'nowhere'"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace qv::test
