// The Windows layer run on Windows (or wine): the registry entries that
// scripts/wine-test.sh lays down with "reg add", path expansion against the
// real environment, the search path, starting programs and batch files with
// awkward characters in their paths and arguments, and OPEN_TARGET.bat run
// by cmd.exe. Prints one line per check; the exit code is the number of
// failed checks.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/environment.h"
#include "core/fs/files.h"
#include "core/fs/search_path.h"
#include "core/models/detected_tool.h"
#include "core/platform/process.h"
#include "core/state_dir.h"
#include "core/win_text.h"
#include "discovery/detection/path_expansion.h"
#include "discovery/detection/registry.h"
#include "discovery/detection/registry_reading.h"
#include "transfer/helper_script.h"

namespace stdfs = std::filesystem;
using namespace qv;

namespace {

// Count of failed checks so far; main returns it as the exit code.
int failures = 0;

// Prints one "ok" or "not ok" line per check and, only on failure, the detail indented below it.
void check(bool ok, const std::string& what, const std::string& detail = {}) {
    std::cout << (ok ? "ok - " : "not ok - ") << what;
    if (!ok && !detail.empty()) std::cout << "\n    " << detail;
    std::cout << std::endl;
    if (!ok) ++failures;
}

// Quotes a present value so an empty string and a missing one print differently.
std::string shown(const std::optional<std::string>& value) {
    return value ? "\"" + *value + "\"" : "<none>";
}

// Starts each run from an empty folder under the user's temp folder, removing whatever an earlier
// run left there.
stdfs::path work_folder() {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    stdfs::path folder = stdfs::path(temp) / L"quenvarro-windows-layer";
    stdfs::remove_all(folder);
    stdfs::create_directories(folder);
    return folder;
}

// Sets the variable in this process's environment through the wide API, so non-ASCII values
// survive and started programs inherit them.
void set_env(const std::string& name, const std::string& value) {
    SetEnvironmentVariableW(win::wide(name).c_str(), win::wide(value).c_str());
}

// The lines the echo program wrote: its folder, then its arguments. Waits
// for the file, since programs are started without waiting for them.
std::optional<std::vector<std::string>> echoed(const stdfs::path& out) {
    // Waits up to 300 rounds of 100 ms, 30 seconds in all, for the output file to appear.
    for (int i = 0; i < 300 && !stdfs::exists(out); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!stdfs::exists(out)) return std::nullopt;
    std::vector<std::string> lines;
    {
        std::ifstream in(out, std::ios::binary);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    // Removed after reading, so the next launch's wait cannot pick up this output.
    stdfs::remove(out);
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += "[" + line + "] ";
    return text;
}

// Compares by file identity, since the echoed folder may be spelled differently from the path
// built here. A missing path gives false through ec instead of throwing.
bool same_folder(const std::string& a, const stdfs::path& b) {
    std::error_code ec;
    return stdfs::equivalent(fs::path_from_text(a), b, ec);
}

// Reads the values laid down under HKCU before the run. Each registry type must come back as the
// text shown: REG_EXPAND_SZ unexpanded, numbers in decimal, and binary data or a missing value as
// none.
void registry_values() {
    const auto registry = system_registry();
    const auto key = registry->open(RegistryHive::current_user, RegistryView::default_view,
                                    "Software\\QuenvarroWineTest");
    check(key != nullptr, "registry: the test key opens");
    if (!key) return;
    check(key->value("text") == "düz metin ğüşiöç", "registry: REG_SZ with Turkish letters",
          shown(key->value("text")));
    check(key->value("expand") == "%USERPROFILE%\\araçlar", "registry: REG_EXPAND_SZ unexpanded",
          shown(key->value("expand")));
    check(key->value("number") == "42", "registry: REG_DWORD in decimal",
          shown(key->value("number")));
    check(key->value("big") == "1234567890123", "registry: REG_QWORD in decimal",
          shown(key->value("big")));
    check(!key->value("blob"), "registry: REG_BINARY has no text form", shown(key->value("blob")));
    check(key->value("") == "varsayılan", "registry: the default value", shown(key->value("")));
    check(!key->value("missing"), "registry: a missing value");
    const auto names = key->subkey_names();
    check(names == std::vector<std::string>{"Alt Anahtar", "İkinci"}, "registry: sub-key names",
          joined(names));
    check(key->open("Alt Anahtar") != nullptr, "registry: a sub-key opens");
    check(registry->open(RegistryHive::current_user, RegistryView::default_view,
                         "Software\\QuenvarroWineTest\\Yok") == nullptr,
          "registry: a missing key is none");
}

// Each machine entry exists in one view only, so a view that showed the other's keys fails here.
void registry_views() {
    const auto registry = system_registry();
    const auto names = [&](RegistryView view) {
        const auto key = registry->open(RegistryHive::local_machine, view, UNINSTALL_KEY);
        return key ? key->subkey_names() : std::vector<std::string>{};
    };
    const auto has = [](const std::vector<std::string>& list, const std::string& name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    const auto v64 = names(RegistryView::view_64);
    const auto v32 = names(RegistryView::view_32);
    check(has(v64, "QvMachine64") && !has(v64, "QvMachine32"), "registry: the 64-bit view",
          joined(v64));
    check(has(v32, "QvMachine32") && !has(v32, "QvMachine64"), "registry: the 32-bit view",
          joined(v32));
}

// find returns a pointer into entries, the one vector read_uninstall_entries built, so two results
// can be compared by position.
void uninstall_entries() {
    const auto entries = detail::read_uninstall_entries(*system_registry());
    const auto find = [&](const std::string& name) -> const RegistryInstall* {
        for (const auto& entry : entries) {
            if (entry.display_name == name) return &entry;
        }
        return nullptr;
    };
    const RegistryInstall* user = find("Qv Kullanıcı Aracı");
    const RegistryInstall* m64 = find("Qv Machine 64");
    const RegistryInstall* m32 = find("Qv Machine 32");
    check(user && user->install_location == "C:\\Qv Araçlar\\Kullanıcı" &&
              user->display_version == "1.2.3",
          "uninstall entries: the user's entry with its fields");
    check(m64 && m32, "uninstall entries: the machine's entries of both views");
    // Both pointers point into the same vector, so comparing them compares list positions.
    check(user && m64 && user < m64, "uninstall entries: the user's before the machine's");
    check(find("Adı Olmayan") == nullptr, "uninstall entries: an entry without a name is left out");
    if (user) {
        // The display icon holds a quoted program path; cleaning must yield the bare program path.
        check(detail::clean_executable_path(user->display_icon) ==
                  "C:\\Qv Araçlar\\Kullanıcı\\qv.exe",
              "uninstall entries: the program of a quoted display icon",
              detail::clean_executable_path(user->display_icon));
    }
    // App Paths entries are keyed by the program's file name, and the value must lose its quotes
    // and arguments.
    const auto app_paths = detail::read_app_paths(*system_registry());
    const auto it = app_paths.find("qvtool.exe");
    check(it != app_paths.end() && it->second == "C:\\Qv Tools\\qvtool.exe",
          "App Paths: the registered program, quotes and arguments dropped",
          it == app_paths.end() ? "<none>" : it->second);
}

void path_expansion() {
    set_env("QV_TEST_DIR", "C:\\Qv Deneme");
    check(expand_windows_vars("%QV_TEST_DIR%\\a") == "C:\\Qv Deneme\\a", "expansion: %NAME%");
    check(expand_windows_vars("%qv_test_dir%\\a") == "C:\\Qv Deneme\\a",
          "expansion: names regardless of case");
    // An unset name stays as written, percent signs and all, rather than becoming empty.
    check(expand_windows_vars("%QV_UNKNOWN_NAME%\\a") == "%QV_UNKNOWN_NAME%\\a",
          "expansion: an unknown name stays");
    const std::string home = fs::path_text(home_dir());
    // A leading ~ must expand to the same folder home_dir returns.
    check(expand_windows_vars("~\\x") == home + "\\x", "expansion: a leading ~",
          expand_windows_vars("~\\x") + " vs " + home);
    // Checked against this process's real variable; an unset USERPROFILE fails the check rather
    // than passing trivially.
    const std::string userprofile = env::get("USERPROFILE").value_or("");
    check(!userprofile.empty() && expand_windows_vars("%USERPROFILE%") == userprofile,
          "expansion: the real USERPROFILE");
}

// Identical copies of the echo program in two folders let the found path show which search rule
// applied. The current folder is switched to the second folder so that it becomes a candidate.
void search_path(const stdfs::path& work, const stdfs::path& echo) {
    const stdfs::path real = work / L"bin klasörü";
    const stdfs::path current = work / L"şimdiki";
    stdfs::create_directories(real);
    stdfs::create_directories(current);
    stdfs::copy_file(echo, real / L"qvecho.exe");
    // A program of the same name dropped into the current folder.
    stdfs::copy_file(echo, current / L"qvecho.exe");
    SetCurrentDirectoryW(current.c_str());
    const std::string real_text = fs::path_text(real);

    // Leading, doubled and trailing separators make empty entries, which are skipped. The copy in
    // the current folder stays unfound because that folder is searched only when listed.
    set_env("PATH", ";" + real_text + ";;");
    auto found = fs::find_command("qvecho");
    check(found == real / L"qvecho.exe",
          "search path: empty entries skipped, the current folder not searched",
          fs::path_text(found));
    // A "." entry means the current folder, and it comes first here, so that copy wins.
    set_env("PATH", ".;" + real_text);
    found = fs::find_command("qvecho");
    check(!found.empty() && stdfs::equivalent(found, current / L"qvecho.exe"),
          "search path: the current folder when listed", fs::path_text(found));
    // A quoted PATH entry is unquoted, and a name in capitals that carries its extension still
    // matches.
    set_env("PATH", "\"" + real_text + "\"");
    found = fs::find_command("QVECHO.EXE");
    check(!found.empty() && stdfs::equivalent(found, real / L"qvecho.exe"),
          "search path: a quoted folder and a name in capitals", fs::path_text(found));
    // No extension is given for cmd, so the lookup has to try the PATHEXT extensions.
    set_env("PATH", "C:\\windows\\system32;C:\\windows");
    check(!fs::find_command("cmd").empty(), "search path: cmd through PATHEXT");
    SetCurrentDirectoryW(work.c_str());
}

void launching(const stdfs::path& work, const stdfs::path& echo) {
    const stdfs::path out = work / L"echo.txt";
    set_env("QV_ECHO_OUT", fs::path_text(out));

    // Folder names with %, ^, &, parentheses and non-ASCII letters, all characters cmd.exe would
    // act on if they reached it.
    const stdfs::path odd = work / L"Qv 100% ^ & Ünlü (x)";
    const stdfs::path project = work / L"proje 50% & şey";
    stdfs::create_directories(odd);
    stdfs::create_directories(project);
    const stdfs::path program = odd / L"qv echo.exe";
    stdfs::copy_file(echo, program);
    // One argument per quoting hazard: a space, an embedded quote, %PATH% that must stay
    // unexpanded, a caret, an ampersand, an empty argument, a trailing backslash, backslashes
    // before a quote, non-ASCII letters, and braces that must pass through literally.
    const std::vector<std::string> arguments = {
        "iki kelime", "tırnak\"içinde", "yüzde%PATH%", "şapka^x", "ve&ve",
        "",           "sonda\\",        "a\\\\\"b",    "ünlü ğ",  "{handoff}"};
    std::string error = platform::start_program(program, arguments, project);
    check(error.empty(), "launch: an .exe with spaces, %, ^, & and letters in its path", error);
    auto lines = echoed(out);
    check(lines.has_value(), "launch: the program ran");
    if (lines) {
        std::vector<std::string> expected = {fs::path_text(project)};
        expected.insert(expected.end(), arguments.begin(), arguments.end());
        // The first echoed line is the folder the program ran in, which must be the project folder
        // passed as the working directory.
        check(!lines->empty() && same_folder(lines->front(), project),
              "launch: started in the project folder", lines->empty() ? "" : lines->front());
        // The folder has already been checked by identity, so its text is overwritten and the list
        // comparison tests only the arguments.
        lines->front() = expected.front();
        check(*lines == expected, "launch: every argument arrives as given",
              "got " + joined(*lines) + "\n    wanted " + joined(expected));
    }

    // A batch file: cmd.exe runs it; arguments cmd.exe would act on refused.
    const stdfs::path batch_folder = work / L"Qv ^ & (x)";
    stdfs::create_directories(batch_folder);
    const stdfs::path batch = batch_folder / L"run it.cmd";
    const stdfs::path batch_echo = batch_folder / L"echo.exe";
    stdfs::copy_file(echo, batch_echo);
    // The batch file forwards all its arguments with %* to a copy of the echo program.
    fs::write_file(batch, "@\"" + fs::path_text(batch_echo) + "\" %*\r\n");
    error = platform::start_program(batch, {"bir iki", "üç"}, project);
    check(error.empty(), "launch: a .cmd file in a folder with ^, & and parentheses", error);
    lines = echoed(out);
    // Three lines: the folder, then the two arguments, with the one containing a space kept whole.
    check(lines && lines->size() == 3 && (*lines)[1] == "bir iki" && (*lines)[2] == "üç",
          "launch: the batch file passes its arguments on",
          lines ? std::to_string(lines->size()) + " lines: " + joined(*lines) : "<nothing>");
    // cmd.exe would act on each of these inside a batch file, so start_program must return an
    // error instead of launching.
    for (const char* unsafe : {"a&b", "50%", "x^y", "q\"q"}) {
        error = platform::start_program(batch, {unsafe}, project);
        check(!error.empty(), std::string("launch: a batch argument refused: ") + unsafe);
    }
}

// Wine's ntdll exports wine_get_version and the Windows one does not, so finding it marks a run
// under wine.
bool under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Writes OPEN_TARGET.bat for a tool whose folder and project names carry awkward characters and
// runs it with cmd.exe the way a double click does. It then checks what the copied echo program
// received as the editor.
void helper_script_runs(const stdfs::path& work, const stdfs::path& echo, const std::wstring& tool,
                        const std::wstring& project_name, const std::string& label) {
    const stdfs::path out = work / L"echo.txt";
    set_env("QV_ECHO_OUT", fs::path_text(out));
    const stdfs::path odd = work / tool;
    const stdfs::path project = work / project_name;
    // Each run gets its own package folder: a label starting with % gives "paket 1", and any other
    // label gives "paket 2".
    const stdfs::path package =
        work / (L"paket " + win::wide(label.substr(0, 1) == "%" ? "1" : "2"));
    stdfs::create_directories(odd);
    stdfs::create_directories(project);
    stdfs::create_directories(package);
    const stdfs::path program = odd / L"editor.exe";
    stdfs::copy_file(echo, program, stdfs::copy_options::overwrite_existing);

    DetectedTool target;
    target.definition.id = "qv-editor";
    target.definition.name = "Qv Editör & Co";
    target.definition.kind = "ide";
    // {workspace} and {handoff} are placeholders the script must replace with the project folder
    // and the handoff file's path.
    target.definition.launch_args = {"{workspace}", "--handoff", "{handoff}"};
    target.executable_path = fs::path_text(program);
    const std::string handoff = fs::path_text(package / L"HANDOFF 100%.md");
    const std::string script = handoff::helper_script(target, fs::path_text(project), handoff);
    const stdfs::path bat = package / L"OPEN_TARGET.bat";
    fs::write_file(bat, script);

    // cmd.exe /c, as a double click would run it.
    std::wstring command = L"cmd.exe /d /c \"\"" + bat.wstring() + L"\"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The package folder is the working directory, as for a double click on the file there.
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, package.c_str(), &startup, &process);
    check(started != 0, "OPEN_TARGET.bat (" + label + "): cmd.exe starts it");
    if (!started) return;
    // Waits at most 30 seconds for cmd.exe, and echoed then waits again for the output file.
    WaitForSingleObject(process.hProcess, 30000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    const auto lines = echoed(out);
    // The echo's folder comes first, then {workspace} as the project, the literal --handoff, and
    // {handoff} as the handoff file's path.
    const std::vector<std::string> expected = {fs::path_text(project), fs::path_text(project),
                                               "--handoff", handoff};
    check(lines.has_value(), "OPEN_TARGET.bat (" + label + "): the target was started");
    if (lines) {
        auto got = *lines;
        check(!got.empty() && same_folder(got.front(), project),
              "OPEN_TARGET.bat (" + label + "): in the project folder",
              got.empty() ? "" : got.front());
        if (!got.empty()) got.front() = expected.front();
        check(got == expected,
              "OPEN_TARGET.bat (" + label + "): the launch arguments arrive as written",
              "got " + joined(got) + "\n    wanted " + joined(expected));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: windows_layer_test <argument_echo.exe>\n";
        return 100;
    }
    // UTF-8 console output, so check names with Turkish letters print as written.
    SetConsoleOutputCP(CP_UTF8);
    // Made absolute now, because search_path changes the current folder and later copies would
    // otherwise resolve a relative path against it.
    const stdfs::path echo = stdfs::absolute(argv[1]);
    const stdfs::path work = work_folder();
    registry_values();
    registry_views();
    uninstall_entries();
    path_expansion();
    search_path(work, echo);
    launching(work, echo);
    // This run's names use only ASCII letters, so it also runs under wine.
    helper_script_runs(work, echo, L"Arac 100% ^ & (beta)", L"proje %PATH% & sey", "%, ^, &");
    // The script switches cmd.exe to UTF-8 for these; wine's cmd.exe has no
    // console code page to switch when run without a console.
    if (under_wine()) {
        std::cout << "skip - OPEN_TARGET.bat (letters beyond ASCII): wine's cmd.exe cannot "
                     "switch its code page without a console"
                  << std::endl;
    } else {
        // The second run adds non-ASCII letters to the tool and project names.
        helper_script_runs(work, echo, L"Araç Ünlü 100% ^ &", L"proje şey & ğ", "letters");
    }
    std::cout << (failures == 0 ? "all checks passed" : std::to_string(failures) + " failed")
              << std::endl;
    return failures;
}
