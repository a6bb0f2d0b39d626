/*
 * Lists one folder as FolderEntry records while asking the system little: whether an entry is a
 * link and its type come from the listing itself, and only links cost a status call for what they
 * point to. An entry whose link flag, link target or folder check cannot be read keeps the kind
 * unknown rather than ending the listing.
 */
#include "core/fs/folder_walk.h"

#include <system_error>

#include "core/fs/files.h"

namespace qv::fs {

namespace stdfs = std::filesystem;

namespace {

FolderEntry::Kind kind_of(const stdfs::file_status& status) {
    if (stdfs::is_directory(status)) return FolderEntry::Kind::folder;
    if (stdfs::is_regular_file(status)) return FolderEntry::Kind::regular;
    return FolderEntry::Kind::other;
}

}  // namespace

std::vector<FolderEntry> list_folder(const stdfs::path& folder) {
    std::vector<FolderEntry> out;
    std::error_code ec;
    stdfs::directory_iterator it(folder, ec);
    // increment(ec) ends the loop on a failure, keeping what was gathered.
    for (const stdfs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const stdfs::directory_entry& entry = *it;
        FolderEntry item{entry.path(), path_text(entry.path().filename())};
        std::error_code type_ec;
        item.is_link = entry.is_symlink(type_ec);
        if (type_ec) {
            item.is_link = false;
        } else if (item.is_link) {
            // Only links cost a status call; the type of anything else comes
            // with the listing.
            const stdfs::file_status target = stdfs::status(entry.path(), type_ec);
            if (!type_ec) {
                item.kind = kind_of(target);
                // Marked apart from real folders so that no walk takes it for one to enter.
                if (item.kind == FolderEntry::Kind::folder) item.kind = FolderEntry::Kind::folder_link;
            }
        } else if (entry.is_directory(type_ec)) {
            item.kind = FolderEntry::Kind::folder;
        } else if (!type_ec) {
            const bool regular = entry.is_regular_file(type_ec) && !type_ec;
            item.kind = regular ? FolderEntry::Kind::regular : FolderEntry::Kind::other;
        }
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace qv::fs
