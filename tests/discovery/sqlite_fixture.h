#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

// Helpers for tests that build real SQLite stores and real folder trees.
namespace qv::test {

// A read-write connection of our own, standing in for the tool that owns
// the store.
class SqliteWriter {
  public:
    explicit SqliteWriter(const std::filesystem::path& path) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    }
    ~SqliteWriter() { sqlite3_close(db_); }
    SqliteWriter(const SqliteWriter&) = delete;
    SqliteWriter& operator=(const SqliteWriter&) = delete;

    void exec(const std::string& sql) {
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "") << "\n in: " << sql.substr(0, 200);
        sqlite3_free(error);
    }

  private:
    sqlite3* db_ = nullptr;
};

#ifndef _WIN32
// The tool that owns a store, running as a process of its own (the sqlite3
// shell) and holding the store open until it goes away. Locks and the
// "-shm" of a store are shared only between processes, so a reader is
// tested against this rather than against a connection in the test itself.
class ToolProcess {
  public:
    explicit ToolProcess(const std::filesystem::path& store) {
        int to_tool[2];
        int from_tool[2];
        if (pipe(to_tool) != 0 || pipe(from_tool) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(to_tool[0], STDIN_FILENO);
            dup2(from_tool[1], STDOUT_FILENO);
            close(to_tool[1]);
            close(from_tool[0]);
            execlp("sqlite3", "sqlite3", "-batch", store.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(to_tool[0]);
        close(from_tool[1]);
        in_ = fdopen(to_tool[1], "w");
        out_ = fdopen(from_tool[0], "r");
    }
    ~ToolProcess() {
        if (in_ != nullptr) fclose(in_);
        if (out_ != nullptr) fclose(out_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    bool running() const { return in_ != nullptr && out_ != nullptr && pid_ > 0; }

    // Runs the statements and waits until the tool is done with them; the
    // lines they printed ("|" between columns).
    std::vector<std::string> exec(const std::string& sql) {
        std::vector<std::string> lines;
        if (!running()) return lines;
        std::fprintf(in_, "%s\nSELECT 'qv-done';\n", sql.c_str());
        std::fflush(in_);
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, out_) != nullptr) {
            std::string line(buffer);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            if (line == "qv-done") break;
            lines.push_back(line);
        }
        return lines;
    }

  private:
    pid_t pid_ = -1;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
};
#endif

// Creates a store with the given statements and closes it again.
inline std::filesystem::path make_store(const std::filesystem::path& path, const std::string& sql) {
    std::filesystem::create_directories(path.parent_path());
    SqliteWriter(path).exec(sql);
    return path;
}

// An SQL text literal.
inline std::string sql_text(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

// Sets a file's modification time to `offset_seconds` after a fixed moment, so
// that tests order files without waiting.
inline void set_mtime(const std::filesystem::path& path, int offset_seconds) {
    using namespace std::chrono;
    const auto base = file_clock::from_sys(time_point_cast<seconds>(sys_days{year{2025} / 1 / 1}));
    std::filesystem::last_write_time(path, base + seconds(offset_seconds));
}

struct FileState {
    std::string bytes;
    std::filesystem::file_time_type mtime;
    bool operator==(const FileState&) const = default;
};

// Every file below a folder (relative path -> bytes and modification time),
// folders included as entries without bytes.
inline std::map<std::string, FileState> tree_state(const std::filesystem::path& dir) {
    std::map<std::string, FileState> state;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string key = std::filesystem::relative(entry.path(), dir).string();
        if (entry.is_symlink() || !entry.is_regular_file()) {
            state[key] = {"<folder or link>",
                          entry.symlink_status().type() == std::filesystem::file_type::symlink
                              ? std::filesystem::file_time_type{}
                              : entry.last_write_time()};
        } else {
            state[key] = {read_bytes(entry.path()), entry.last_write_time()};
        }
    }
    return state;
}

}  // namespace qv::test
