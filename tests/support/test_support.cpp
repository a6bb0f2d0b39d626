/*
 * Test helpers that give each test a throwaway folder, find fixtures and the optional real-history
 * corpus, and run programs as child processes with files standing in for their standard streams.
 * run_command writes the input into a TempDir, forks, points the child's streams at files there,
 * waits, and reads the output files back before that TempDir is removed on return. find_client
 * looks for installed external tools. read_zip_with_python and test_zip_with_unzip build on
 * find_client and run_command, and return nothing when the tool is absent so callers can skip.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "core/json/parse.h"

namespace qv::test {

namespace stdfs = std::filesystem;

TempDir::TempDir() {
    std::random_device rd;
    // Names come from random_device numbers. create_directory returns false when the name already
    // exists, so a clash just draws another number; after 100 failed tries the constructor throws.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = stdfs::temp_directory_path() / ("quenvarro-test-" + std::to_string(rd()));
        std::error_code ec;
        if (stdfs::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    // Every filesystem call here reports into ec instead of throwing, since a destructor must not
    // throw. An iteration error ends the loop, and remove_all still runs.
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable first.
    for (auto it = stdfs::recursive_directory_iterator(path_, ec);
         !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
        stdfs::permissions(it->path(), stdfs::perms::owner_all, stdfs::perm_options::add, ec);
    }
    stdfs::remove_all(path_, ec);
}

stdfs::path TempDir::write(std::string_view relative, std::string_view bytes) const {
    const stdfs::path target = path_ / relative;
    // Unlike the destructor, this throws if the parent folders cannot be made. The full path is
    // returned so callers can pass it straight on as an argument.
    stdfs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return target;
}

std::string read_bytes(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The base folder comes from a build-time macro; the relative part is appended unchecked.
stdfs::path fixture(std::string_view relative) {
    return stdfs::path(QUENVARRO_FIXTURES_DIR) / relative;
}

std::optional<stdfs::path> corpus_dir() {
    stdfs::path dir = QUENVARRO_CORPUS_DEFAULT;
    // A non-empty QUENVARRO_CORPUS replaces the default; an empty value counts as unset.
    if (const char* env = std::getenv("QUENVARRO_CORPUS"); env != nullptr && *env != '\0')
        dir = env;
    std::error_code ec;
    // A missing path, a file, or a stat error all give nullopt, which callers treat as "skip".
    if (!stdfs::is_directory(dir, ec)) return std::nullopt;
    return dir;
}

std::string corpus_missing_message() {
    return "real-history corpus not found (set QUENVARRO_CORPUS to its folder); skipping";
}

CommandResult run_program(std::string_view program, const std::vector<std::string>& args,
                          std::string_view input) {
    return run_command(stdfs::path(QUENVARRO_BIN_DIR) / program, args, input);
}

CommandResult run_command(const stdfs::path& program, const std::vector<std::string>& args,
                          std::string_view input) {
    const std::string exe = program.string();
    TempDir scratch;
    // The input always goes through a file, even when empty, so the child's stdin reaches
    // end-of-file at once instead of reading from the terminal.
    const auto in_path = scratch.write("stdin", input);
    const auto out_path = scratch / "stdout";
    const auto err_path = scratch / "stderr";
    const pid_t pid = ::fork();
    // Child branch. It points descriptors 0 to 2 at the three files and replaces itself with the
    // program. If execv returns, _exit(127) ends the child without running destructors, so its
    // copy of scratch does not delete the folder the parent still needs, and the parent sees exit
    // code 127.
    if (pid == 0) {
        const int in = ::open(in_path.c_str(), O_RDONLY);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> argv;
        // argv[0] is the program path, then args, then the null pointer execv requires. The
        // const_cast only satisfies execv's signature.
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    CommandResult result;
    // A child that did not exit normally, for example one killed by a signal, gives -1. A failed
    // execv gives 127.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_bytes(out_path);
    result.err = read_bytes(err_path);
    return result;
}

}  // namespace qv::test

namespace qv::test {

// Only these three fixed folders are searched, not PATH. The first executable match wins, so
// /usr/bin is preferred over /usr/local/bin.
std::optional<stdfs::path> find_client(std::string_view name) {
    for (const char* folder : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        const stdfs::path candidate = stdfs::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

std::string client_missing_message(std::string_view name) {
    return std::string(name) + " is not installed (scripts/install-deps.sh installs it); skipping";
}

// Prints every entry of the archive as one JSON object per line: Python's
// own reading of names, flags, dates, methods and content (checked against
// the CRC as it is read).
constexpr std::string_view PYTHON_ZIP_LISTING = R"PY(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    bad = archive.testzip()
    for info in archive.infolist():
        data = archive.read(info)
        print(json.dumps({"name": info.filename, "flags": info.flag_bits,
                          "date": list(info.date_time), "method": info.compress_type,
                          "size": info.file_size, "data": data.hex(), "bad": bad}))
)PY";

// nullopt means python3 is absent. A PythonZip with a non-empty error means python3 ran but
// failed, printed an unreadable line, or reported a bad CRC.
std::optional<PythonZip> read_zip_with_python(const stdfs::path& archive) {
    const auto python = find_client("python3");
    if (!python) return std::nullopt;
    const CommandResult run =
        run_command(*python, {"-c", std::string(PYTHON_ZIP_LISTING), archive.string()});
    PythonZip out;
    if (run.exit_code != 0) {
        // A failing run with empty stderr still gets a non-empty error, so an empty error only
        // ever means success.
        out.error = run.err.empty() ? "python3 failed" : run.err;
        return out;
    }
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        auto parsed = json::parse(line);
        if (!parsed.ok() || !parsed.value().is_object()) {
            out.error = "unreadable line from python3: " + line;
            return out;
        }
        const json::Object& o = parsed.value().as_object();
        PythonZipEntry entry;
        // Each key looked up here is one the script prints on every line.
        entry.name = o.find("name")->as_text();
        entry.flags = o.find("flags")->as_int();
        entry.method = o.find("method")->as_int();
        for (const json::Value& part : o.find("date")->as_array())
            entry.date.push_back(part.as_int());
        const std::string& hex = o.find("data")->as_text();
        // Two hex digits per byte, so "4142" gives "AB". The i + 1 bound stops before a lone
        // trailing digit.
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            entry.data += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        // testzip's result is the same on every line: the first bad member's name, or null when
        // every CRC matched. Repeating the assignment leaves the same text.
        if (!o.find("bad")->is_null()) out.error = "bad CRC in " + o.find("bad")->as_text();
        out.entries.push_back(std::move(entry));
    }
    return out;
}

std::optional<CommandResult> test_zip_with_unzip(const stdfs::path& archive) {
    const auto unzip = find_client("unzip");
    if (!unzip) return std::nullopt;
    // unzip -t checks every member's CRC. Its exit code and output come back unchanged.
    return run_command(*unzip, {"-t", archive.string()});
}

}  // namespace qv::test
