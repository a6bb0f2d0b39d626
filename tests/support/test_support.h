#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::test {

// A fresh folder removed again when the object goes away.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
    // Writes a file below the folder, creating parent folders.
    std::filesystem::path write(std::string_view relative, std::string_view bytes) const;

  private:
    std::filesystem::path path_;
};

std::string read_bytes(const std::filesystem::path& path);

// tests/fixtures/<relative>.
std::filesystem::path fixture(std::string_view relative);

// The folder of real history files: $QUENVARRO_CORPUS, else ../shared/corpus
// beside the checkout. Empty when it is not there; tests then skip with
// GTEST_SKIP() << corpus_missing_message().
std::optional<std::filesystem::path> corpus_dir();
std::string corpus_missing_message();

struct CommandResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs one of the built programs (from the build's bin folder) with the
// given arguments and optional standard input.
CommandResult run_program(std::string_view program, const std::vector<std::string>& args,
                          std::string_view input = {});

// Runs a program by its path with the given arguments and optional
// standard input.
CommandResult run_command(const std::filesystem::path& program,
                          const std::vector<std::string>& args, std::string_view input = {});

// Real clients that check the files we write: the installed program of
// that name, or none (tests then skip with client_missing_message).
std::optional<std::filesystem::path> find_client(std::string_view name);
std::string client_missing_message(std::string_view name);

// One entry as Python's zipfile reads it.
struct PythonZipEntry {
    std::string name;
    std::int64_t flags = 0;
    std::int64_t method = 0;
    // Year, month, day, hour, minute, second.
    std::vector<std::int64_t> date;
    std::string data;
};

struct PythonZip {
    // Empty when Python read every entry and every CRC matched.
    std::string error;
    std::vector<PythonZipEntry> entries;
};

// The archive as Python's zipfile module reads it; none without python3.
std::optional<PythonZip> read_zip_with_python(const std::filesystem::path& archive);

// `unzip -t` over the archive; none without unzip.
std::optional<CommandResult> test_zip_with_unzip(const std::filesystem::path& archive);

}  // namespace qv::test
