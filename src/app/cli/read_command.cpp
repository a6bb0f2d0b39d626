#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/command.h"
#include "app/cli/conversation_input.h"
#include "core/json/write.h"

namespace qv::cli {

namespace {

// `text` with `pad` before each of its lines. Strings are written with their
// line ends escaped, so every line end in the text is one of the layout's.
void append_padded(std::string_view text, std::string_view pad, std::string& out) {
    out += pad;
    for (const char c : text) {
        out += c;
        if (c == '\n') out += pad;
    }
}

// The conversations as write_indented prints their list with two blanks per
// level, written one message at a time: the dictionary form of millions of
// messages at once would cost many times the file they came from.
void print_json(std::vector<Conversation> conversations) {
    if (conversations.empty()) {
        print_line("[]");
        return;
    }
    constexpr std::string_view EMPTY_MESSAGES = "[]\n}";
    std::string out = "[";
    for (std::size_t i = 0; i < conversations.size(); ++i) {
        Conversation& c = conversations[i];
        out += i == 0 ? "\n" : ",\n";
        std::vector<ChatMessage> messages = std::move(c.messages);
        c.messages.clear();
        // "messages" is the last member: the form without them ends in it.
        const std::string shell = json::write_indented(c.to_dict(), 2);
        const std::string_view head =
            std::string_view(shell).substr(0, shell.size() - EMPTY_MESSAGES.size());
        append_padded(head, "  ", out);
        if (messages.empty()) {
            out += "[]";
        } else {
            out += "[";
            for (std::size_t m = 0; m < messages.size(); ++m) {
                out += m == 0 ? "\n" : ",\n";
                append_padded(json::write_indented(messages[m].to_dict(), 2), "      ", out);
                if (out.size() >= (std::size_t{1} << 20)) {
                    std::fwrite(out.data(), 1, out.size(), stdout);
                    out.clear();
                }
            }
            out += "\n    ]";
        }
        out += "\n  }";
        c.messages = std::move(messages);
    }
    out += "\n]";
    print_line(out);
}

}  // namespace

void add_read_command(CLI::App& app) {
    auto* cmd = app.add_subcommand("read", "Read history files as conversations and print them");
    static std::vector<std::string> files;
    static std::string tool_id;
    static std::string format = "json";
    static std::string catalog_file;
    cmd->add_option("files", files,
                    "History files (.jsonl, .ndjson, .json, .md, .txt), SQLite stores (.db, "
                    ".vscdb, .sqlite, .sqlite3) or the program's older JSON export. A chat read "
                    "twice is printed once; an export's conversations are printed as stored")
        ->required()
        ->check(CLI::ExistingFile);
    cmd->add_option("--tool", tool_id,
                    "Catalog id of the tool the files belong to when their format is not one "
                    "of a known tool's (default: a manual source)");
    cmd->add_option("--format", format, "Output form")->check(CLI::IsMember({"json", "md"}));
    cmd->add_option("--catalog", catalog_file, "Catalog file to read instead of the shipped one");
    cmd->callback([] {
        std::vector<Conversation> conversations = read_conversations(files, tool_id, catalog_file);
        if (format == "md") {
            std::string out;
            for (const Conversation& c : conversations) {
                if (!out.empty()) out += '\n';
                out += c.to_markdown();
            }
            if (!out.empty()) out.pop_back();  // print_line adds the last line end
            if (!out.empty() || !conversations.empty()) print_line(out);
            return;
        }
        print_json(std::move(conversations));
    });
}

}  // namespace qv::cli
