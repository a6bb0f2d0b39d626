#pragma once

// Settings SQLite takes for the whole process, and only before its first
// use; every place that opens a database calls this first.
namespace qv {

// Turns SQLite's memory statistics off: kept up to date, they take one
// process-wide lock on every allocation, which made the message index's
// writer threads wait on each other. Nothing here reads them. Later calls,
// and calls after SQLite was already in use, change nothing.
void prepare_sqlite();

}  // namespace qv
