#include "support/test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace qv::test {

namespace stdfs = std::filesystem;

TempDir::TempDir() {
    std::random_device rd;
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

stdfs::path fixture(std::string_view relative) {
    return stdfs::path(QUENVARRO_FIXTURES_DIR) / relative;
}

std::optional<stdfs::path> corpus_dir() {
    stdfs::path dir = QUENVARRO_CORPUS_DEFAULT;
    if (const char* env = std::getenv("QUENVARRO_CORPUS"); env != nullptr && *env != '\0')
        dir = env;
    std::error_code ec;
    if (!stdfs::is_directory(dir, ec)) return std::nullopt;
    return dir;
}

std::string corpus_missing_message() {
    return "real-history corpus not found (set QUENVARRO_CORPUS to its folder); skipping";
}

CommandResult run_program(std::string_view program, const std::vector<std::string>& args,
                          std::string_view input) {
    const std::string exe = (stdfs::path(QUENVARRO_BIN_DIR) / program).string();
    TempDir scratch;
    const auto in_path = scratch.write("stdin", input);
    const auto out_path = scratch / "stdout";
    const auto err_path = scratch / "stderr";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open(in_path.c_str(), O_RDONLY);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    CommandResult result;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_bytes(out_path);
    result.err = read_bytes(err_path);
    return result;
}

}  // namespace qv::test
