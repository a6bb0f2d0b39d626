#include "discovery/adapters/sqlite_private_index.h"

#include <sqlite3.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "core/sqlite_setup.h"

namespace qv::sqlite {

namespace {

constexpr const char* VFS_NAME = "quenvarro-private-wal-index";

// SQLite never asks for more: the index of a log of 4 billion frames.
constexpr int MAX_REGIONS = 4096;

// The store file as SQLite sees it: this header, then the wrapped file of
// the system's VFS in the same allocation.
struct PrivateIndexFile {
    sqlite3_file base;  // pMethods points to PRIVATE_METHODS
    sqlite3_file* real;
    void** regions;  // MAX_REGIONS slots, each null or one zeroed region
};

constexpr std::size_t REAL_OFFSET = (sizeof(PrivateIndexFile) + alignof(std::max_align_t) - 1) /
                                    alignof(std::max_align_t) * alignof(std::max_align_t);

PrivateIndexFile* self(sqlite3_file* file) { return reinterpret_cast<PrivateIndexFile*>(file); }
sqlite3_file* real(sqlite3_file* file) { return self(file)->real; }

void free_regions(PrivateIndexFile* f) {
    if (f->regions == nullptr) return;
    for (int i = 0; i < MAX_REGIONS; ++i) sqlite3_free(f->regions[i]);
    sqlite3_free(static_cast<void*>(f->regions));
    f->regions = nullptr;
}

int x_close(sqlite3_file* file) {
    PrivateIndexFile* f = self(file);
    free_regions(f);
    const int rc = f->real->pMethods != nullptr ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
    f->base.pMethods = nullptr;
    return rc;
}
int x_read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
    return real(file)->pMethods->xRead(real(file), out, amount, offset);
}
// The store is never written, whatever SQLite might want.
int x_write(sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_READONLY; }
int x_truncate(sqlite3_file*, sqlite3_int64) { return SQLITE_READONLY; }
int x_sync(sqlite3_file*, int) { return SQLITE_OK; }
int x_file_size(sqlite3_file* file, sqlite3_int64* size) {
    return real(file)->pMethods->xFileSize(real(file), size);
}
int x_lock(sqlite3_file* file, int level) { return real(file)->pMethods->xLock(real(file), level); }
int x_unlock(sqlite3_file* file, int level) {
    return real(file)->pMethods->xUnlock(real(file), level);
}
int x_check_reserved(sqlite3_file* file, int* out) {
    return real(file)->pMethods->xCheckReservedLock(real(file), out);
}
int x_file_control(sqlite3_file* file, int op, void* arg) {
    return real(file)->pMethods->xFileControl(real(file), op, arg);
}
int x_sector_size(sqlite3_file* file) { return real(file)->pMethods->xSectorSize(real(file)); }
int x_device(sqlite3_file* file) {
    return real(file)->pMethods->xDeviceCharacteristics(real(file));
}

// The WAL index in private memory: regions are made zeroed on first use, so
// SQLite finds no valid index header and rebuilds the index from the log.
int x_shm_map(sqlite3_file* file, int region, int size, int, void volatile** out) {
    PrivateIndexFile* f = self(file);
    *out = nullptr;
    if (region < 0 || region >= MAX_REGIONS || size <= 0) return SQLITE_IOERR_SHMMAP;
    if (f->regions == nullptr) {
        f->regions = static_cast<void**>(sqlite3_malloc64(sizeof(void*) * MAX_REGIONS));
        if (f->regions == nullptr) return SQLITE_NOMEM;
        for (int i = 0; i < MAX_REGIONS; ++i) f->regions[i] = nullptr;
    }
    if (f->regions[region] == nullptr) {
        void* memory = sqlite3_malloc(size);
        if (memory == nullptr) return SQLITE_NOMEM;
        std::memset(memory, 0, static_cast<std::size_t>(size));
        f->regions[region] = memory;
    }
    *out = f->regions[region];
    return SQLITE_OK;
}
// Nobody else sees this index, so every lock on it is granted.
int x_shm_lock(sqlite3_file*, int, int, int) { return SQLITE_OK; }
void x_shm_barrier(sqlite3_file*) { std::atomic_thread_fence(std::memory_order_seq_cst); }
int x_shm_unmap(sqlite3_file* file, int) {
    free_regions(self(file));
    return SQLITE_OK;
}
int x_fetch(sqlite3_file*, sqlite3_int64, int, void** out) {
    // No memory-mapped reads: every page goes through x_read.
    *out = nullptr;
    return SQLITE_OK;
}
int x_unfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

const sqlite3_io_methods PRIVATE_METHODS = {
    3,           x_close,   x_read,     x_write,          x_truncate,     x_sync,
    x_file_size, x_lock,    x_unlock,   x_check_reserved, x_file_control, x_sector_size,
    x_device,    x_shm_map, x_shm_lock, x_shm_barrier,    x_shm_unmap,    x_fetch,
    x_unfetch};

// The store, its log and any journal are opened read-only and never
// created; SQLite's temporary files (sorting, for one) are its own and
// pass through.
constexpr int OWN_FILES = SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL;

int x_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    auto* sys = static_cast<sqlite3_vfs*>(vfs->pAppData);
    PrivateIndexFile* f = self(file);
    f->base.pMethods = nullptr;
    f->regions = nullptr;
    f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + REAL_OFFSET);
    if ((flags & OWN_FILES) != 0) {
        flags &= ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_DELETEONCLOSE |
                   SQLITE_OPEN_EXCLUSIVE);
        flags |= SQLITE_OPEN_READONLY;
    }
    const int rc = sys->xOpen(sys, name, f->real, flags, out_flags);
    if (rc != SQLITE_OK) {
        f->real->pMethods = nullptr;
        return rc;
    }
    f->base.pMethods = &PRIVATE_METHODS;
    return SQLITE_OK;
}

// Nothing of SQLite's own is removed (a log it could not checkpoint, say).
int x_delete(sqlite3_vfs*, const char*, int) { return SQLITE_IOERR_DELETE; }

sqlite3_vfs* registered() {
    static sqlite3_vfs vfs;
    static std::once_flag once;
    std::call_once(once, [] {
        prepare_sqlite();
        sqlite3_vfs* sys = sqlite3_vfs_find(nullptr);
        vfs = *sys;
        vfs.pNext = nullptr;
        vfs.szOsFile = static_cast<int>(REAL_OFFSET) + sys->szOsFile;
        vfs.zName = VFS_NAME;
        vfs.pAppData = sys;
        vfs.xOpen = x_open;
        vfs.xDelete = x_delete;
        sqlite3_vfs_register(&vfs, 0);
    });
    return &vfs;
}

}  // namespace

const char* private_index_vfs() { return registered()->zName; }

}  // namespace qv::sqlite
