#pragma once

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

}  // namespace qv::test
