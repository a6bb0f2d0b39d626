/*
 * Tests the platform layer's Windows command-line quoting and process start-up. Quoting is checked
 * by splitting windows_command_line's output again with a local copy of the runtime's rules and
 * comparing the result with HOSTILE. On POSIX the same list goes to start_program, where a shell
 * script writes its working folder and arguments, NUL-separated, into a FIFO that read_fifo
 * drains. Other tests cover the error texts, the batch-file helpers and process_is_running.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/platform/process.h"
#include "core/platform/windows_command_line.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

namespace qv::platform {
namespace {

namespace stdfs = std::filesystem;

// How the C runtime splits a command line into arguments (the rules of
// CommandLineToArgvW after the program name), to check our quoting against.
std::vector<std::string> parse_windows_arguments(std::string_view line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string arg;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            // A run of backslashes only escapes when a quote follows it. Before a quote each pair
            // gives one backslash and an odd one left escapes the quote, so three backslashes then
            // a quote give one backslash and a literal quote. Otherwise every backslash is
            // literal.
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == '"') {
                arg.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    arg += '"';
                } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    arg += '"';
                    ++i;
                } else {
                    // An unescaped quote only toggles quoted mode and is dropped itself.
                    quoted = !quoted;
                }
                ++i;
            } else {
                arg.append(backslashes, '\\');
                // The loop condition was checked before the backslashes were consumed, so the next
                // character is checked again; an unquoted blank ends the argument here.
                if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')))
                    arg += line[i++];
            }
        }
        // Pushed even when empty, which is how a lone pair of quotes yields an empty argument.
        out.push_back(std::move(arg));
    }
    return out;
}

// Each argument holds something a shell or cmd treats specially, and each must reach the program
// byte for byte. The list covers empty text, blanks, quotes, substitutions, separators and
// redirections, percent and bang expansion, control characters, backslashes before a closing
// quote, non-ASCII text and option-like words.
const std::vector<std::string> HOSTILE = {"plain",
                                          "",
                                          "two words",
                                          "\"quoted\"",
                                          "'single'",
                                          "$(touch pwned)",
                                          "`touch pwned`",
                                          "; rm -rf x",
                                          "a|b&c<d>e",
                                          "%PATH%",
                                          "!bang!",
                                          "^caret",
                                          "(group)",
                                          "line\nbreak",
                                          "tab\there",
                                          "C:\\dir\\",
                                          "C:\\dir with space\\",
                                          "a\\\"b",
                                          "\\\\\"",
                                          "ünïcödé İ",
                                          "-n",
                                          "--",
                                          "*",
                                          "~",
                                          "{workspace}"};

TEST(WindowsCommandLine, EveryArgumentArrivesAsWritten) {
    const std::string line = windows_command_line("C:\\Program Files\\Tool\\tool.exe", HOSTILE);
    EXPECT_EQ(line.rfind("\"C:\\Program Files\\Tool\\tool.exe\" ", 0), 0u);
    // The first quote followed by a space closes the quoted program path, so the rest holds only
    // the arguments.
    const std::string arguments = line.substr(line.find("\" ") + 2);
    EXPECT_EQ(parse_windows_arguments(arguments), HOSTILE);
    EXPECT_EQ(quote_windows_argument("simple"), "simple");
    EXPECT_EQ(quote_windows_argument(""), "\"\"");
    // A trailing backslash inside quotes is doubled so it cannot escape the closing quote.
    EXPECT_EQ(quote_windows_argument("C:\\a b\\"), "\"C:\\a b\\\\\"");
}

TEST(WindowsCommandLine, BatchFilesAreRecognisedAndQuotedForCmd) {
    EXPECT_TRUE(is_batch_file("C:\\npm\\claude.CMD"));
    EXPECT_TRUE(is_batch_file("run.bat"));
    EXPECT_FALSE(is_batch_file("tool.exe"));
    EXPECT_FALSE(is_batch_file("cmd"));
    // Program and arguments are each quoted, even x, and the whole line gets one more pair of
    // outer quotes.
    EXPECT_EQ(batch_file_command("C:\\npm\\claude.cmd", {"C:\\proj (old)", "x"}),
              "\"\"C:\\npm\\claude.cmd\" \"C:\\proj (old)\" \"x\"\"");
    for (const char* unsafe :
         {"50%", "a!b", "a^b", "a&b", "a|b", "a<b", "a>b", "(a", "a)", "a\"b", "a\rb", "a\nb"}) {
        EXPECT_FALSE(has_none_of(unsafe, BATCH_UNSAFE_CHARACTERS)) << unsafe;
    }
    EXPECT_TRUE(has_none_of("C:\\Users\\Ayşe\\proje-1 [eski]", BATCH_UNSAFE_CHARACTERS));
    // The quoted set is narrower: an ampersand, parentheses and a bang pass, while a percent sign
    // is still refused.
    EXPECT_TRUE(has_none_of("C:\\R&D (old)\\!x", QUOTED_CMD_UNSAFE_CHARACTERS));
    EXPECT_FALSE(has_none_of("C:\\100%\\x", QUOTED_CMD_UNSAFE_CHARACTERS));
}

// Reads what the fake program sends through the FIFO until it closes it,
// waiting at most a generous time for it to start.
std::string read_fifo(const stdfs::path& fifo) {
    // Opening non-blocking returns at once, even before the script opens the FIFO for writing;
    // poll then waits up to 30 seconds for each chunk.
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return "cannot open the FIFO";
    std::string out;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 30000);
        // A timeout or poll error is written into the result, so the comparison shows it instead
        // of the test hanging.
        if (ready <= 0) {
            out += "<timed out>";
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || (p.revents & POLLHUP) != 0) {
            break;
        }
    }
    ::close(fd);
    return out;
}

// Every field ends in a NUL, as printf '%s\0' writes them; text after the last NUL is dropped, so
// a\0b\0 gives a and b.
std::vector<std::string> split_nul(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\0') continue;
        out.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return out;
}

TEST(StartProgram, HostileArgumentsPathAndFolderArriveUntouched) {
    test::TempDir dir;
    // The folder and program paths hold shell metacharacters as well. If any of them were parsed
    // by a shell, bytes would be lost or a file named pwned would appear.
    const stdfs::path folder = dir / "proje $(touch pwned) & 'x' \"y\" ;|<>%PATH%!^";
    const stdfs::path bin = dir / "bin dir;`id`";
    stdfs::create_directories(folder);
    stdfs::create_directories(bin);
    const stdfs::path program = bin / "fake tool $(x).sh";
    dir.write(stdfs::relative(program, dir.path()).string(),
              "#!/bin/sh\nprintf '%s\\0' \"$PWD\" \"$@\" > \"$QV_FIFO\"\n");
    stdfs::permissions(program, stdfs::perms::owner_all);
    const stdfs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    test::ScopedEnv env("QV_FIFO", fifo.string());

    // An empty string from start_program means the program started; reading the FIFO below then
    // collects what the script wrote.
    EXPECT_EQ(start_program(program, HOSTILE, folder), "");
    std::vector<std::string> expected = {folder.string()};
    expected.insert(expected.end(), HOSTILE.begin(), HOSTILE.end());
    EXPECT_EQ(split_nul(read_fifo(fifo)), expected);
    EXPECT_FALSE(stdfs::exists(folder / "pwned"));
    EXPECT_FALSE(stdfs::exists(dir / "pwned"));
}

TEST(StartProgram, FailuresComeBackAsTheSystemsText) {
    test::TempDir dir;
    // Failures return the system's text for the errno. A missing path and a name not found on the
    // search path both give ENOENT's text; a file without execute permission gives EACCES's.
    EXPECT_EQ(start_program(dir / "missing", {}, dir.path()),
              std::generic_category().message(ENOENT));
    EXPECT_EQ(start_program("no-such-command-qv", {}, dir.path()),
              std::generic_category().message(ENOENT));
    const stdfs::path plain = dir.write("not-executable.sh", "#!/bin/sh\n");
    EXPECT_EQ(start_program(plain, {}, dir.path()), std::generic_category().message(EACCES));
    // A missing working folder also gives ENOENT's text, followed by text naming the folder.
    const std::string missing_folder = start_program("/bin/true", {}, dir / "gone");
    EXPECT_EQ(missing_folder.rfind(std::generic_category().message(ENOENT), 0), 0u);
    EXPECT_NE(missing_folder.find("gone"), std::string::npos);
    // start_console_command is expected to fail here and return non-empty text.
    EXPECT_NE(start_console_command("cd /d \"x\"", dir.path()), "");
}

TEST(Processes, RunningAndEndedProcessesAreToldApart) {
    EXPECT_TRUE(process_is_running(current_process_id()));
    // The child exits at once and is reaped by waitpid, so afterwards its id names no running
    // process. 0 and negative ids, which kill() would treat as process groups, must report not
    // running.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_FALSE(process_is_running(child));
    EXPECT_FALSE(process_is_running(0));
    EXPECT_FALSE(process_is_running(-5));
}

}  // namespace
}  // namespace qv::platform
