#pragma once

#include <memory>

#include "discovery/stores/store_reader.h"

// The readers of the tools' stores, one per file of this folder. The
// registry (store_registry.h) holds one of each.
namespace qv::discovery::stores {

std::unique_ptr<StoreReader> make_crush_store_reader();
std::unique_ptr<StoreReader> make_opencode_store_reader();
std::unique_ptr<StoreReader> make_goose_store_reader();
std::unique_ptr<StoreReader> make_anythingllm_store_reader();
std::unique_ptr<StoreReader> make_cursor_workspace_store_reader();
std::unique_ptr<StoreReader> make_cursor_global_store_reader();
std::unique_ptr<StoreReader> make_warp_store_reader();
std::unique_ptr<StoreReader> make_llm_store_reader();
std::unique_ptr<StoreReader> make_amazon_q_store_reader();
std::unique_ptr<StoreReader> make_zed_threads_store_reader();
std::unique_ptr<StoreReader> make_cody_store_reader();
std::unique_ptr<StoreReader> make_twinny_store_reader();
std::unique_ptr<StoreReader> make_openclaw_store_reader();

}  // namespace qv::discovery::stores
