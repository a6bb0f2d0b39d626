#pragma once

// Makes the one QApplication of the UI benchmarks, on the offscreen platform
// unless another is set, with a scratch home folder so that no real settings
// or caches are read or written. Safe to call from every benchmark.
namespace qv::bench {

void ensure_application();

}  // namespace qv::bench
