#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// Walking folder trees: one listing of a folder's entries and one order of
// visiting the folders below a root, for every search the program makes.
namespace qv::fs {

struct FolderEntry {
    enum class Kind {
        folder,       // a folder itself, never a link to one
        folder_link,  // a link to a folder: listed, never entered
        regular,      // a regular file, or a link to one
        other,        // anything else that exists: a pipe, a device, a link to one
        unknown,      // its type cannot be read (a dangling link, a vanished entry)
    };
    std::filesystem::path path;
    std::string name;  // the file name as UTF-8 text
    Kind kind = Kind::unknown;
    bool is_link = false;
};

// The entries of `folder` in the order the system lists them; the type of a
// link is that of what it points to. A folder that cannot be listed has no
// entries; one that fails part-way keeps those listed before.
std::vector<FolderEntry> list_folder(const std::filesystem::path& folder);

// A folder waiting to be visited, with what the visitor keeps for it.
template <typename Data>
struct PendingFolder {
    std::filesystem::path path;
    Data data;
};

// Visits `root` and the folders below it top-down, depth first, each
// folder's entries before its sub-folders: `visit(folder, entries, enter)`
// gets a folder's listing and appends to `enter` the sub-folders to visit
// next, in the order they are to be visited; it returns false to end the
// walk.
template <typename Data, typename Visit>
void walk_folders(PendingFolder<Data> root, Visit&& visit) {
    std::vector<PendingFolder<Data>> pending;
    pending.push_back(std::move(root));
    std::vector<PendingFolder<Data>> enter;
    while (!pending.empty()) {
        PendingFolder<Data> folder = std::move(pending.back());
        pending.pop_back();
        enter.clear();
        const std::vector<FolderEntry> entries = list_folder(folder.path);
        if (!visit(static_cast<const PendingFolder<Data>&>(folder), entries, enter)) return;
        for (auto it = enter.rbegin(); it != enter.rend(); ++it) pending.push_back(std::move(*it));
    }
}

}  // namespace qv::fs
