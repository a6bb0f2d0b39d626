#include "core/platform/process.h"

#include <cerrno>
#include <system_error>

#include "core/fs/files.h"
#include "core/fs/search_path.h"
#include "core/platform/windows_command_line.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: the shell header needs its types.
#include <objbase.h>
#include <shellapi.h>

#include "core/win_text.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qv::platform {

namespace stdfs = std::filesystem;

#ifdef _WIN32

namespace {

std::string last_error_text(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) return "Windows error " + std::to_string(error);
    std::wstring text(buffer, length);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    return win::narrow(text);
}

std::wstring cmd_exe() {
    // The system's own cmd.exe, not whatever COMSPEC or the current folder
    // offers.
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    std::wstring path = length > 0 && length < MAX_PATH ? std::wstring(folder, length)
                                                        : std::wstring(L"C:\\Windows\\System32");
    return path + L"\\cmd.exe";
}

// Starts `application` with the command line as written, in a new console
// (a console program started from the window would otherwise get none that
// can be seen; other programs ignore the flag).
std::string create_process(const std::wstring& application, std::wstring command_line,
                           const stdfs::path& working_dir) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const std::wstring folder = working_dir.wstring();
    if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_CONSOLE | CREATE_UNICODE_ENVIRONMENT, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
        return last_error_text(GetLastError());
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
}

}  // namespace

std::string start_program(const stdfs::path& program, const std::vector<std::string>& arguments,
                          const stdfs::path& working_dir) {
    const std::string program_text = fs::path_text(program);
    if (is_batch_file(program)) {
        // cmd.exe reads the whole command line, and the batch file may use
        // its arguments unquoted: an argument must not be able to run a
        // command.
        bool safe = has_none_of(program_text, QUOTED_CMD_UNSAFE_CHARACTERS);
        for (const std::string& argument : arguments)
            safe = safe && has_none_of(argument, BATCH_UNSAFE_CHARACTERS);
        if (!safe) {
            return "toplu iş dosyası (.bat/.cmd) % ! ^ & | < > ( ) \" veya satır sonu içeren "
                   "bir argümanla güvenle başlatılamaz";
        }
        const std::wstring line =
            L"cmd.exe /d /v:off /s /c " + win::wide(batch_file_command(program_text, arguments));
        return create_process(cmd_exe(), line, working_dir);
    }
    return create_process(program.wstring(),
                          win::wide(windows_command_line(program_text, arguments)), working_dir);
}

std::string start_console_command(std::string_view command, const stdfs::path& working_dir) {
    // /s: everything between the first and the last quote is the command,
    // as written; /k keeps the console open after it; /d skips AutoRun
    // commands; /v:off keeps "!" literal.
    const std::wstring line = L"cmd.exe /d /v:off /s /k \"" + win::wide(command) + L"\"";
    return create_process(cmd_exe(), line, working_dir);
}

std::string open_folder(const stdfs::path& folder) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring path = folder.wstring();
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = path.c_str();
    info.nShow = SW_SHOWNORMAL;
    std::string error;
    if (!ShellExecuteExW(&info)) error = last_error_text(GetLastError());
    if (SUCCEEDED(com)) CoUninitialize();
    return error;
}

std::int64_t current_process_id() { return static_cast<std::int64_t>(GetCurrentProcessId()); }

bool process_is_running(std::int64_t pid) {
    if (pid <= 0 || pid > 0xFFFFFFFFLL) return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

#else

namespace {

std::string errno_text(int error) { return std::generic_category().message(error); }

// What went wrong in the started child, sent back through a pipe that
// closes unread when the program starts.
struct ChildFailure {
    int stage = 0;  // 1: changing folder, 2: starting the program
    int error = 0;
};

void report(int fd, int stage, int error) {
    const ChildFailure failure{stage, error};
    // Nothing to do if it fails: the parent then reports success.
    [[maybe_unused]] const ssize_t written = ::write(fd, &failure, sizeof failure);
}

bool make_pipe(int fds[2]) {
#ifdef __linux__
    return ::pipe2(fds, O_CLOEXEC) == 0;
#else
    if (::pipe(fds) != 0) return false;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    return true;
#endif
}

}  // namespace

std::string start_program(const stdfs::path& program, const std::vector<std::string>& arguments,
                          const stdfs::path& working_dir) {
    std::string executable = fs::path_text(program);
    if (!program.has_parent_path()) {
        const stdfs::path found = fs::find_command(executable);
        if (found.empty()) return errno_text(ENOENT);
        executable = fs::path_text(found);
    }
    // Everything the child needs is made before fork: after it, only calls
    // that are safe in a copy of a threaded process are made.
    std::vector<std::string> storage;
    storage.reserve(arguments.size() + 1);
    storage.push_back(fs::path_text(program));
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(storage.size() + 1);
    for (std::string& item : storage) argv.push_back(item.data());
    argv.push_back(nullptr);
    const std::string folder = fs::path_text(working_dir);

    int fds[2];
    if (!make_pipe(fds)) return errno_text(errno);
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return errno_text(error);
    }
    if (child == 0) {
        ::close(fds[0]);
        // A second fork, so that the program is nobody's child here and
        // needs no waiting for when it ends.
        const pid_t program_pid = ::fork();
        if (program_pid != 0) {
            if (program_pid < 0) report(fds[1], 2, errno);
            ::_exit(0);
        }
        ::setsid();
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
#if defined(__linux__) && defined(CLOSE_RANGE_CLOEXEC)
        // Files this process has open stay here.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
#endif
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
            report(fds[1], 1, errno);
            ::_exit(127);
        }
        ::execv(executable.c_str(), argv.data());
        report(fds[1], 2, errno);
        ::_exit(127);
    }
    ::close(fds[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ChildFailure failure;
    ssize_t got = 0;
    do {
        got = ::read(fds[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    ::close(fds[0]);
    if (got != static_cast<ssize_t>(sizeof failure)) return {};
    if (failure.stage == 1) return errno_text(failure.error) + " (" + folder + ")";
    return errno_text(failure.error);
}

std::string start_console_command(std::string_view, const stdfs::path&) {
    return errno_text(ENOSYS);
}

std::string open_folder(const stdfs::path& folder) {
    std::error_code ec;
    if (!stdfs::is_directory(folder, ec))
        return errno_text(ENOENT) + " (" + fs::path_text(folder) + ")";
#ifdef __APPLE__
    return start_program("/usr/bin/open", {fs::path_text(folder)}, folder);
#else
    return start_program("xdg-open", {fs::path_text(folder)}, folder);
#endif
}

std::int64_t current_process_id() { return static_cast<std::int64_t>(::getpid()); }

bool process_is_running(std::int64_t pid) {
    if (pid <= 0 || pid > 0x7FFFFFFF) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

#endif

}  // namespace qv::platform
