/*
 * Writes the discovery cache file through a temporary that a background thread fills, while the
 * caller goes on making records. open() creates the temporary, starts run() on its thread and
 * queues the header. add() queues each record and returns its file offset from added_, which
 * counts every byte queued. run() takes pieces in queue order and writes and flushes them outside
 * the lock, advancing written_. read() waits until written_ covers the bytes it needs and reads
 * them through a second handle. finish() queues the closing pieces and sets finishing_; once the
 * queue is empty, run() closes the file, renames it over the target and fulfils the promise. Any
 * write failure sets failed_, which frees every waiter and drops later pieces unwritten.
 */
#include "discovery/cache/cache_spool.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "discovery/cache/cache_file.h"

namespace qv::discovery {

namespace {

// Buffers kept for later records, and the largest one worth keeping.
constexpr std::size_t SPARE_BUFFERS = 4;
// 64 << 20 is 64 MiB.
constexpr std::size_t MAX_SPARE_BYTES = std::size_t{64} << 20;
// The file is handed to the disk in steps of this size as it is written: a
// first run writes hundreds of megabytes, and flushing them all only when
// the file is renamed kept the caller waiting for the disk.
constexpr std::uint64_t WRITEBACK_STEP = std::uint64_t{8} << 20;

std::FILE* open_file(const std::filesystem::path& path, bool writing) {
#ifdef _WIN32
    // On Windows a path's c_str() is wide, so the wide fopen is used. Both modes are binary, so no
    // newline translation touches the bytes.
    return ::_wfopen(path.c_str(), writing ? L"wb" : L"rb");
#else
    return std::fopen(path.c_str(), writing ? "wb" : "rb");
#endif
}

// The 64-bit seek calls are used because plain fseek takes a long, which on Windows is 32 bits and
// cannot reach offsets past 2 GiB.
bool seek(std::FILE* file, std::uint64_t at) {
#ifdef _WIN32
    return ::_fseeki64(file, static_cast<__int64>(at), SEEK_SET) == 0;
#else
    return ::fseeko(file, static_cast<off_t>(at), SEEK_SET) == 0;
#endif
}

}  // namespace

std::unique_ptr<CacheSpool> CacheSpool::open(const std::filesystem::path& target,
                                             std::size_t max_bytes) {
    try {
        // Directory creation, temporary creation and thread start can all throw; any of them
        // leaves no spool.
        if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
        std::unique_ptr<CacheSpool> spool(new CacheSpool(target, max_bytes));
        if (spool->out_ == nullptr) return nullptr;
        // The thread starts before the header is queued, so that the header is the first piece
        // written and add() offsets count from the file's start.
        spool->thread_ = std::thread([raw = spool.get()] { raw->run(); });
        spool->enqueue(cache_file::header());
        return spool;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Members are built in declaration order, so temp_ exists before out_ opens its path. The
// temporary sits in the target's directory, so commit_over only replaces a file in that directory.
CacheSpool::CacheSpool(const std::filesystem::path& target, std::size_t max_bytes)
    : target_(target),
      temp_(target.parent_path(), fs::path_text(target.filename())),
      limit_(max_bytes),
      out_(open_file(temp_.path(), true)) {}

CacheSpool::~CacheSpool() {
    {
        // stopping_ is set under the lock so run()'s wait cannot miss it. run() still writes
        // anything already queued before it returns, because it checks the queue first.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (out_ != nullptr) std::fclose(out_);
    if (in_ != nullptr) std::fclose(in_);
}

std::string CacheSpool::buffer() {
    const std::lock_guard lock(mutex_);
    if (spare_.empty()) return {};
    std::string spare = std::move(spare_.back());
    spare_.pop_back();
    // clear() keeps the capacity, which is the point of reusing the buffer.
    spare.clear();
    return spare;
}

void CacheSpool::give_back(std::string buffer) {
    // The capacity is checked before locking; at most SPARE_BUFFERS are kept and the rest are
    // freed.
    if (buffer.capacity() > MAX_SPARE_BYTES) return;
    const std::lock_guard lock(mutex_);
    if (spare_.size() < SPARE_BUFFERS) spare_.push_back(std::move(buffer));
}

bool CacheSpool::has_room(std::size_t record_bytes) const noexcept {
    // With a limit of 100, 80 bytes added and a 5-byte record: 80 + 5 + 16 = 101, so the record
    // does not fit.
    return added_ + record_bytes + cache_file::TRAILER_BYTES <= limit_;
}

std::uint64_t CacheSpool::add(std::string record) {
    ++records_;
    return enqueue(std::move(record));
}

std::uint64_t CacheSpool::enqueue(std::string record) {
    // The offset is taken before the wait: pieces are written in queue order, so this record lands
    // right after every byte queued before it.
    const std::uint64_t at = added_;
    added_ += record.size();
    std::unique_lock lock(mutex_);
    // The thread writes far faster than records are made; this only keeps
    // a stalled disk from filling memory.
    changed_.wait(lock, [&] { return queued_bytes_ <= MAX_QUEUED_BYTES || failed_; });
    queued_bytes_ += record.size();
    queue_.push_back(Piece{.owned = std::move(record)});
    lock.unlock();
    changed_.notify_all();
    return at;
}

bool CacheSpool::healthy() const {
    const std::lock_guard lock(mutex_);
    return !failed_;
}

bool CacheSpool::read(std::uint64_t at, std::size_t size, std::string& out) {
    // Bytes never queued are refused at once instead of being waited for forever.
    if (at + size > added_) return false;
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return written_ >= at + size || failed_; });
        if (failed_) return false;
    }
    // The read handle opens on first use and stays open; write() flushes every piece, so it sees
    // what written_ counts.
    if (in_ == nullptr) in_ = open_file(temp_.path(), false);
    out.resize(size);
    return in_ != nullptr && seek(in_, at) && std::fread(out.data(), 1, size, in_) == size;
}

std::future<bool> CacheSpool::finish(std::vector<Piece> tail) {
    std::future<bool> result = finished_.get_future();
    {
        const std::lock_guard lock(mutex_);
        for (Piece& piece : tail) {
            // Tail pieces skip the MAX_QUEUED_BYTES wait and leave added_ unchanged, so they take
            // no offsets from add().
            queued_bytes_ += piece.bytes().size();
            queue_.push_back(std::move(piece));
        }
        finishing_ = true;
    }
    changed_.notify_all();
    return result;
}

void CacheSpool::write(std::string_view bytes) {
    // The flush after each piece makes the bytes visible to read()'s separate handle before
    // written_ is advanced.
    if (std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size() || std::fflush(out_) != 0)
        throw std::system_error(std::make_error_code(std::errc::io_error));
}

void CacheSpool::run() {
    std::uint64_t handed_to_disk = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || finishing_ || !queue_.empty(); });
        if (!queue_.empty()) {
            Piece piece = std::move(queue_.front());
            queue_.pop_front();
            const std::size_t size = piece.bytes().size();
            // failed_ is copied under the lock because the write runs unlocked; once it is set,
            // later pieces are dropped but still counted down from queued_bytes_.
            const bool failed = failed_;
            lock.unlock();
            bool wrote = false;
            if (!failed) {
                try {
                    write(piece.bytes());
                    wrote = true;
                } catch (const std::exception&) {
                }
                // Only this thread changes written_.
                const std::uint64_t end = written_ + size;
                // Writeback is started once 8 MiB have gathered since the last step. After three 3
                // MiB pieces, end is 9 MiB, so bytes 0 to 9 MiB are handed over and handed_to_disk
                // becomes 9 MiB.
                if (wrote && end - handed_to_disk >= WRITEBACK_STEP) {
                    fs::start_writeback(out_, handed_to_disk, end - handed_to_disk);
                    handed_to_disk = end;
                }
            }
            // Only owned buffers go back for reuse; a view piece has an empty owned string and
            // just releases its keep-alive owner here, outside the lock.
            if (piece.owned.capacity() <= MAX_SPARE_BYTES && !piece.owned.empty())
                give_back(std::move(piece.owned));
            piece.keep.reset();
            lock.lock();
            queued_bytes_ -= size;
            if (wrote) {
                written_ += size;
            } else {
                failed_ = true;
            }
            changed_.notify_all();
            continue;
        }
        // Reached only with the queue empty, so stopping still lets queued pieces be written
        // first.
        if (stopping_) return;
        // Finishing, and everything is written.
        const bool failed = failed_;
        lock.unlock();
        bool committed = false;
        if (!failed) {
            try {
                // exchange() nulls the handles so the destructor does not close them again; an
                // error on close counts as failure. The read handle is closed before the rename.
                if (std::fclose(std::exchange(out_, nullptr)) != 0)
                    throw std::system_error(std::make_error_code(std::errc::io_error));
                if (in_ != nullptr) std::fclose(std::exchange(in_, nullptr));
                temp_.commit_over(target_);
                committed = true;
            } catch (const std::exception&) {
            }
        }
        lock.lock();
        // Written but not renamed: its records can still be read back.
        finishing_ = false;
        stopping_ = true;
        changed_.notify_all();
        lock.unlock();
        // The promise is set after the lock is released, and only once, since run() returns right
        // after.
        finished_.set_value(committed);
        return;
    }
}

}  // namespace qv::discovery
