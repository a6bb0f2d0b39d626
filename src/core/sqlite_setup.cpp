#include "core/sqlite_setup.h"

#include <sqlite3.h>

#include <mutex>

namespace qv {

void prepare_sqlite() {
    static std::once_flag once;
    std::call_once(once, [] {
        // SQLITE_MISUSE when SQLite was in use already: it then keeps its
        // statistics, which only costs speed.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    });
}

}  // namespace qv
