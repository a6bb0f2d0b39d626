/*
 * Checks, byte for byte, the Windows batch text that helper_script writes for each kind of target,
 * and the naming rules in package_names. The paths hold %, ^, !, &, parentheses and non-ASCII
 * letters to show how each is escaped for cmd.exe. Inside quotes only % is doubled; after call it
 * is doubled twice more; unquoted echo text prefixes specials with ^.
 */
#include "transfer/helper_script.h"

#include <gtest/gtest.h>

#include <string>

#include "support/record_fixtures.h"
#include "transfer/package_names.h"

namespace qv::handoff {
namespace {

using test::make_target;

// Every script begins this way, with CRLF line endings. chcp 65001 switches the console to UTF-8
// for non-ASCII paths, and disabling delayed expansion keeps ! literal.
const std::string PREAMBLE = "@echo off\r\nchcp 65001 >nul\r\nsetlocal DisableDelayedExpansion\r\n";
// A Windows project folder with what cmd.exe would otherwise act on.
const std::string WORKSPACE = "C:\\Users\\Ayşe\\R&D (eski) 100%\\proje^1!";
// The % here shows how a substituted {handoff} path is escaped.
const std::string HANDOFF = "C:\\Out\\Paket 50%\\HANDOFF.md";

TEST(HelperScript, ConsoleFormRunsTheProgramWithCallForBatchPrograms) {
    // A console target is run directly, then followed by an errorlevel check and pause so the
    // window stays open. In the cd line "100%" becomes "100%%", while &, ^ and ! stay as they are
    // inside quotes.
    EXPECT_EQ(helper_script(make_target("codex", "Codex", "cli", "C:\\Tools\\codex.exe"), WORKSPACE,
                            HANDOFF),
              PREAMBLE +
                  "cd /d \"C:\\Users\\Ayşe\\R&D (eski) 100%%\\proje^1!\"\r\n"
                  "\"C:\\Tools\\codex.exe\"\r\n"
                  "if errorlevel 1 echo. & echo Hedef arac hata kodu dondurdu.\r\n"
                  "pause\r\n");
    // An npm shim must be called to come back; "call" expands "%" twice.
    EXPECT_EQ(helper_script(make_target("claude", "Claude", "agent",
                                        "C:\\Users\\Ayşe\\AppData\\npm 5%\\claude.CMD"),
                            "C:\\p", HANDOFF),
              PREAMBLE +
                  "cd /d \"C:\\p\"\r\n"
                  "call \"C:\\Users\\Ayşe\\AppData\\npm 5%%%%\\claude.CMD\"\r\n"
                  "if errorlevel 1 echo. & echo Hedef arac hata kodu dondurdu.\r\n"
                  "pause\r\n");
    // "call" would double the caret; such a path runs without it.
    EXPECT_EQ(helper_script(make_target("claude", "Claude", "cli", "C:\\a^b\\claude.cmd"), "C:\\p",
                            HANDOFF),
              PREAMBLE +
                  "cd /d \"C:\\p\"\r\n"
                  "\"C:\\a^b\\claude.cmd\"\r\n"
                  "if errorlevel 1 echo. & echo Hedef arac hata kodu dondurdu.\r\n"
                  "pause\r\n");
}

TEST(HelperScript, StartFormPassesTheLaunchArgumentsQuoted) {
    // The launch arguments cover substituted {workspace} and {handoff}, an empty argument, and an
    // unknown placeholder.
    const auto code =
        make_target("vscode", "VS Code", "ide", "C:\\VS Code\\Code.exe",
                    {"--new-window", "{workspace}", "", "--goto={handoff}", "{none}"});
    // The empty argument is dropped, {none} passes through as written, and every argument is
    // quoted. The start form has no pause because start returns at once; its first empty quoted
    // string is the window title.
    EXPECT_EQ(helper_script(code, WORKSPACE, HANDOFF),
              PREAMBLE + "cd /d \"C:\\Users\\Ayşe\\R&D (eski) 100%%\\proje^1!\"\r\n" +
                  "start \"\" \"C:\\VS Code\\Code.exe\" \"--new-window\" "
                  "\"C:\\Users\\Ayşe\\R&D (eski) 100%%\\proje^1!\" "
                  "\"--goto=C:\\Out\\Paket 50%%\\HANDOFF.md\" \"{none}\"\r\n");
    // A console program with arguments is started, not run in a console;
    // without arguments the line ends after the program.
    EXPECT_EQ(helper_script(make_target("aider", "Aider", "cli", "C:\\aider.exe", {"{workspace}"}),
                            "C:\\p", HANDOFF),
              PREAMBLE + "cd /d \"C:\\p\"\r\nstart \"\" \"C:\\aider.exe\" \"C:\\p\"\r\n");
    // An empty workspace gives empty quotes after cd. {workspace} becomes empty and is dropped,
    // leaving only the space after the program.
    EXPECT_EQ(
        helper_script(make_target("x", "X", "ide", "C:\\x.exe", {"{workspace}"}), "", HANDOFF),
        PREAMBLE + "cd /d \"\"\r\nstart \"\" \"C:\\x.exe\" \r\n");
}

TEST(HelperScript, WithoutAProgramItTellsWhatToOpen) {
    // With no program path, the display name is echoed with &, <, >, ", ( , ) and ^ each prefixed
    // by ^, and % doubled, so "(^)" becomes "^(^^^)".
    EXPECT_EQ(helper_script(make_target("x", "A & B <C> \"100%\" (^)"), WORKSPACE, HANDOFF),
              PREAMBLE +
                  "echo A ^& B ^<C^> ^\"100%%^\" ^(^^^) icin yerel calistirilabilir dosya "
                  "bulunamadi.\r\n"
                  "echo HANDOFF.md dosyasini hedef aracta acin.\r\n"
                  "pause\r\n");
    // A line break would start a command of its own.
    EXPECT_EQ(batch_echo("a\r\nb"), "a  b");
    // batch_echo turns CR and LF each into a space, which is why there are two spaces.
    // batch_quoted turns a newline into a space and doubles a quote.
    EXPECT_EQ(batch_quoted("a\nb\"c"), "a b\"\"c");
}

TEST(PackageNames, StemsAndFolderNamesAreSafeDistinctAndShortEnough) {
    // Positions are padded to three digits and simply grow past 999.
    EXPECT_EQ(position_text(1), "001");
    EXPECT_EQ(position_text(999), "999");
    EXPECT_EQ(position_text(1000), "1000");
    EXPECT_EQ(conversation_stem(1000, "Başlık", "id"), "1000-Başlık");
    // An empty title falls back to the id. Leading dot segments are removed and the remaining
    // backslash becomes _, so the result stays one name.
    EXPECT_EQ(conversation_stem(7, "", "..\\..\\AppData\\x"), "007-AppData_x");
    // A title and id made only of dots both fall back to the fixed word.
    EXPECT_EQ(conversation_stem(7, "...", ".."), "007-sohbet");
    // pointer_file_name drops the path part as well, leaving latest-x.md.
    EXPECT_EQ(pointer_file_name("../x"), "latest-x.md");

    // Ninety CJK characters are 270 bytes, more than POSIX names hold.
    std::string cjk;
    for (int i = 0; i < 90; ++i) cjk += "漢";
    const std::string stem = conversation_stem(1, cjk, "id");
    // The stem plus five more bytes must fit the 255-byte name limit, and the cut keeps the
    // position and the first characters.
    EXPECT_LE(stem.size() + 5, 255u);
    EXPECT_EQ(stem.rfind("001-漢漢", 0), 0u);

    const std::vector<DetectedTool> targets = {
        make_target("codex", "Codex"),   make_target("codex-web", "codex"),
        make_target("codex", "CODEX"),   make_target("codex", "Codex"),
        make_target("zip", "Codex.zip"), make_target("dots", "..."),
        make_target("long", cjk),        make_target("long", cjk)};
    // The first name is kept as given. Later names that clash with an earlier one, compared
    // without case, gain -id, and a -2 if that also clashes: "Codex-codex" would match
    // "CODEX-codex".
    const std::vector<std::string> names = package_folder_names(targets);
    EXPECT_EQ(names[0], "Codex");
    EXPECT_EQ(names[1], "codex-codex-web");
    EXPECT_EQ(names[2], "CODEX-codex");
    EXPECT_EQ(names[3], "Codex-codex-2");
    // "Codex.zip" would be the first package's archive.
    EXPECT_EQ(names[4], "Codex.zip-zip");
    // A name made only of dots falls back to the id.
    EXPECT_EQ(names[5], "dots");
    // Two identical long names share a cut prefix but still come out distinct.
    EXPECT_EQ(names[7].rfind(names[6].substr(0, 30), 0), 0u);
    EXPECT_NE(names[6], names[7]);
    // Each name plus four bytes, room for the ".zip" of its archive, must fit within 255.
    for (const std::string& name : names) EXPECT_LE(name.size() + 4, 255u) << name;
}

}  // namespace
}  // namespace qv::handoff
