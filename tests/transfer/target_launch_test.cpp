/*
 * Launches a real shell script as a fake target through launch_target, then reads back through a
 * FIFO the working folder and arguments it received. The folder, program path and arguments are
 * full of shell and cmd.exe metacharacters. An exact match, plus no pwned file appearing, shows
 * the values reached the script as separate arguments that no shell interpreted. The last test
 * runs a whole transfer with a missing, a broken and a working target, and shows that launch
 * failures become messages while every package is still made.
 */
#include "transfer/target_launch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "support/record_fixtures.h"
#include "support/scoped_env.h"
#include "support/test_support.h"
#include "transfer/transfer_service.h"

namespace qv::handoff {
namespace {

namespace stdfs = std::filesystem;
using test::make_target;

// What the fake target sent through the FIFO, NUL-separated, once it has
// closed it; waits at most a generous time for it to start.
std::vector<std::string> arguments_from(const stdfs::path& fifo) {
    // O_NONBLOCK lets open return before the target has opened the write end. poll then waits up
    // to 30 seconds per round for data or hangup.
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    std::string bytes;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0) return {"<timed out>"};
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || (p.revents & POLLHUP) != 0) {
            break;
        }
    }
    ::close(fd);
    std::vector<std::string> out;
    std::size_t start = 0;
    // The bytes are split on NUL, so "a\0b\0" gives {a, b}. Text after the last NUL would be
    // dropped, but the script ends every item with NUL.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\0') continue;
        out.push_back(bytes.substr(start, i - start));
        start = i + 1;
    }
    return out;
}

class TargetLaunchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        stdfs::create_directories(workspace);
        stdfs::create_directories(program.parent_path());
        // The script writes its working folder and then each argument, each NUL-terminated, to the
        // FIFO named by QV_FIFO. write takes the program's path relative to dir, so the file lands
        // inside it.
        dir.write(stdfs::relative(program, dir.path()).string(),
                  "#!/bin/sh\nprintf '%s\\0' \"$PWD\" \"$@\" > \"$QV_FIFO\"\n");
        // owner_all replaces the permissions, which makes the script executable.
        stdfs::permissions(program, stdfs::perms::owner_all);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    }

    // dir is declared first so it exists before the paths below are built from it. Members are
    // destroyed in reverse, so env is restored before dir is removed.
    test::TempDir dir;
    // Every character a shell or cmd.exe would act on, in the folder, the
    // program's path and every argument.
    stdfs::path workspace = dir / "proje & $(touch pwned) `id` 'a' \"b\" ;|<>%PATH%!^(x)";
    stdfs::path program = dir / "araç; rm -rf $HOME" / "hedef $(x) & y.sh";
    stdfs::path fifo = dir / "fifo";
    // The script reads QV_FIFO from its environment, so the variable is set here before any
    // launch.
    test::ScopedEnv env{"QV_FIFO", fifo.string()};
};

TEST_F(TargetLaunchTest, AFakeTargetGetsHostileArgumentsExactlyAndHandoffStaysLiteral) {
    const DetectedTool target =
        make_target("fake", "Sahte Araç", "ide", program.string(),
                    {"--folder={workspace}", "{handoff}", "$(touch pwned)", "`touch pwned`",
                     "a;b|c&d>e", "\"quoted\" 'single'", "%PATH% !x! ^y", "line\nbreak", "", "--"});
    // An empty string from launch_target means the target was started.
    EXPECT_EQ(launch_target(target, workspace), "");
    // Expected: PWD first, then the arguments. {workspace} is substituted, {handoff} stays literal
    // because no handoff path is given, the empty argument is dropped, and the line break
    // survives.
    EXPECT_EQ(
        arguments_from(fifo),
        (std::vector<std::string>{workspace.string(), "--folder=" + workspace.string(), "{handoff}",
                                  "$(touch pwned)", "`touch pwned`", "a;b|c&d>e",
                                  "\"quoted\" 'single'", "%PATH% !x! ^y", "line\nbreak", "--"}));
    // No command substitution ran, so no pwned file appears in either folder.
    EXPECT_FALSE(stdfs::exists(workspace / "pwned"));
    EXPECT_FALSE(stdfs::exists(dir / "pwned"));
}

TEST_F(TargetLaunchTest, AConsoleTargetIsStartedWithoutArgumentsOffWindows) {
    const DetectedTool target = make_target("cli", "Konsol", "cli", program.string());
    EXPECT_TRUE(uses_console(target));
    EXPECT_EQ(launch_target(target, workspace), "");
    // With no launch arguments, the script receives only its working folder.
    EXPECT_EQ(arguments_from(fifo), std::vector<std::string>{workspace.string()});
}

TEST_F(TargetLaunchTest, FailuresAreMessagesAndNeverEndTheTransfer) {
    // A target with no program path gets a message saying the package was made anyway.
    EXPECT_EQ(launch_target(make_target("x", "Yok Araç"), workspace),
              "Yok Araç: çalıştırılabilir dosya bulunamadı; paket yine de oluşturuldu.");
    // A program path that does not exist gives the target name followed by the system's ENOENT
    // text.
    EXPECT_EQ(
        launch_target(make_target("x", "Eksik", "ide", (dir / "missing").string()), workspace),
        "Eksik açılamadı: " + std::generic_category().message(ENOENT));

    test::ScopedEnv home("QUENVARRO_HOME", (dir / "home").string());
    // The log goes to a file in dir, and fixed_moment pins the clock.
    TransferService service(dir / "log.jsonl", [] { return test::fixed_moment(); });
    TransferOptions options;
    options.workspace_path = workspace.string();
    options.output_root = (dir / "out").string();
    const TransferResult result = service.transfer(
        {test::make_conversation("c1", "Bir", "Claude Code", {"x"})},
        {make_target("x", "Yok Araç"), make_target("y", "Eksik", "ide", (dir / "missing").string()),
         make_target("z", "Sahte", "ide", program.string(), {"{handoff}"})},
        options);
    // All three targets get packages despite two launch failures, and the errors keep target
    // order.
    EXPECT_EQ(result.package_paths.size(), 3u);
    EXPECT_EQ(result.launch_errors,
              (std::vector<std::string>{
                  "Yok Araç: çalıştırılabilir dosya bulunamadı; paket yine de oluşturuldu.",
                  "Eksik açılamadı: " + std::generic_category().message(ENOENT)}));
    // The working target runs in the canonical form of the workspace path, not the path as given.
    EXPECT_EQ(arguments_from(fifo),
              (std::vector<std::string>{stdfs::canonical(workspace).string(), "{handoff}"}));
}

}  // namespace
}  // namespace qv::handoff
