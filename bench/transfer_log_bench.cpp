// Reading the transfer history happens on the UI thread while the window
// starts, so it must stay cheap however long the log has grown.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "transfer/transfer_log.h"

namespace {

namespace stdfs = std::filesystem;

// A log of `lines` records in a fresh temporary folder.
stdfs::path write_log(std::int64_t lines) {
    const stdfs::path dir =
        stdfs::temp_directory_path() / ("quenvarro-bench-log-" + std::to_string(lines));
    stdfs::create_directories(dir);
    const stdfs::path path = dir / "transfers.jsonl";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::int64_t i = 0; i < lines; ++i) {
        qv::TransferRecord r;
        r.id = std::to_string(i).insert(0, 1, 't');
        r.created_at = "2026-01-02T03:04:05.000006+00:00";
        r.source_tool = "Claude Code";
        r.target_tool = "Gemini CLI";
        r.conversation_count = 3;
        r.output_path =
            "C:/Users/kullanıcı/Documents/Quenvarro Studio/Transfers/20260102-030405/gemini";
        r.workspace_path = "C:/Users/kullanıcı/projeler/örnek";
        r.status = "Hazır";
        r.notes = "Hedef açıldı";
        out << qv::transfer_log_line(r);
    }
    return path;
}

void BM_LoadTransferLog(benchmark::State& state) {
    const stdfs::path path = write_log(state.range(0));
    std::size_t loaded = 0;
    for (auto _ : state) {
        auto records = qv::load_transfer_log(path);
        loaded = records.size();
        benchmark::DoNotOptimize(records);
    }
    state.counters["records"] = static_cast<double>(loaded);
    state.counters["log_bytes"] = static_cast<double>(stdfs::file_size(path));
    stdfs::remove_all(path.parent_path());
}
BENCHMARK(BM_LoadTransferLog)->Arg(500)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
