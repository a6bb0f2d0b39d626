#pragma once

#include <filesystem>

// The temporary files and folders written beside a target before they are
// renamed into place. Their names are "." + the target's name (cut to stay
// well within name limits) + "." + process id + "-" + random letters +
// ".tmp"; the process id tells a later run the leftovers of a killed one
// from those of a writer still at work.
namespace qv::fs {

// A fresh, unused name for a temporary beside `target`.
std::filesystem::path temporary_sibling(const std::filesystem::path& target);

// Removes the temporaries of `target` whose process no longer runs, or that
// are older than a day (a process id used again). Never fails: whatever
// cannot be removed now is tried again by the next writer.
void remove_stale_temporaries(const std::filesystem::path& target);

}  // namespace qv::fs
