// The installed-tool scan over the shipped catalog, on this machine.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "discovery/catalog/catalog.h"
#include "discovery/detection/installed_tool_detector.h"
#include "discovery/detection/memory_registry.h"

namespace {

namespace stdfs = std::filesystem;

// A scratch folder for one benchmark, removed afterwards.
class Scratch {
  public:
    Scratch() {
        std::random_device rd;
        path_ = stdfs::temp_directory_path() / ("quenvarro-bench-" + std::to_string(rd()));
        stdfs::create_directories(path_);
    }
    ~Scratch() {
        std::error_code ec;
        stdfs::remove_all(path_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const stdfs::path& path() const { return path_; }

  private:
    stdfs::path path_;
};

void run_scans(benchmark::State& state, qv::InstalledToolDetector& detector) {
    std::size_t installed = 0;
    for (auto _ : state) {
        const auto results = detector.scan();
        installed = 0;
        for (const auto& tool : results) installed += tool.installed ? 1 : 0;
        benchmark::DoNotOptimize(results.data());
    }
    state.counters["tools"] = static_cast<double>(detector.catalog().size());
    state.counters["installed"] = static_cast<double>(installed);
}

// What the window's first scan costs here: the system registry (empty off
// Windows), this machine's search path, home folder and extension roots.
void BM_ScanShippedCatalog(benchmark::State& state) {
    qv::InstalledToolDetector detector(qv::load_catalog());
    run_scans(state, detector);
}
BENCHMARK(BM_ScanShippedCatalog)->Unit(benchmark::kMillisecond);

// The same with a well-used Windows machine's registry in memory and many
// installed VS Code extensions: uninstall entries are matched in memory and
// the extension folders are listed once per scan, not once per extension.
void BM_ScanShippedCatalogBusyMachine(benchmark::State& state) {
    const auto entries = static_cast<int>(state.range(0));
    const auto extensions = static_cast<int>(state.range(1));
    Scratch scratch;
    for (int i = 0; i < extensions; ++i) {
        stdfs::create_directories(
            scratch.path() / "extensions" /
            ("publisher" + std::to_string(i) + ".extension-1.0." + std::to_string(i)));
    }
    auto registry = std::make_shared<qv::MemoryRegistry>();
    const std::string uninstall(qv::UNINSTALL_KEY);
    const std::string app_paths(qv::APP_PATHS_KEY);
    for (int i = 0; i < entries; ++i) {
        const std::string n = std::to_string(i);
        registry->add_subkey(qv::RegistryHive::local_machine, qv::RegistryView::view_64, uninstall,
                             {"{" + n + "}",
                              {{"DisplayName", "Vendor " + n + " Application Suite " + n},
                               {"DisplayVersion", "1." + n},
                               {"InstallLocation", "C:\\Program Files\\Vendor " + n},
                               {"DisplayIcon", "C:\\Program Files\\Vendor " + n + "\\app.exe,0"}}});
        registry->add_subkey(
            qv::RegistryHive::local_machine, qv::RegistryView::view_64, app_paths,
            {"app" + n + ".exe", {{"", "\"C:\\Program Files\\Vendor " + n + "\\app.exe\""}}});
    }
    qv::InstalledToolDetector detector(qv::load_catalog(), registry,
                                       {(scratch.path() / "extensions").string()});
    run_scans(state, detector);
}
BENCHMARK(BM_ScanShippedCatalogBusyMachine)->Args({400, 150})->Unit(benchmark::kMillisecond);

}  // namespace
