/*
 * Implements Registry in memory, with keys stored by hive, view and folded path. Each key holds a
 * list of Subkey records. open returns a MemoryKey that holds a copy of that list. The MemoryKey's
 * own open returns a MemorySubkey by folded name, and that MemorySubkey answers value lookups.
 * Only these two levels exist: sub-keys have no children and top keys have no values.
 */
#include "discovery/detection/memory_registry.h"

#include <utility>

#include "core/text/unicode.h"

namespace qv {

namespace {

// std::map orders value names case-sensitively, so each lookup folds and compares every name. When
// two names fold alike, the first in map order wins.
class MemorySubkey final : public RegistryKey {
  public:
    explicit MemorySubkey(MemoryRegistry::Subkey data) : data_(std::move(data)) {}

    std::vector<std::string> subkey_names() const override { return {}; }
    std::unique_ptr<RegistryKey> open(std::string_view) const override { return nullptr; }
    std::optional<std::string> value(std::string_view name) const override {
        const std::string wanted = text::casefold(name);
        for (const auto& [key, value] : data_.values) {
            // A value stored as none returns nullopt, so callers cannot tell it from an absent
            // value.
            if (text::casefold(key) == wanted) return value;
        }
        return std::nullopt;
    }

  private:
    MemoryRegistry::Subkey data_;
};

class MemoryKey final : public RegistryKey {
  public:
    explicit MemoryKey(std::vector<MemoryRegistry::Subkey> subkeys)
        : subkeys_(std::move(subkeys)) {}

    std::vector<std::string> subkey_names() const override {
        std::vector<std::string> names;
        names.reserve(subkeys_.size());
        for (const auto& subkey : subkeys_) names.push_back(subkey.name);
        return names;
    }
    std::unique_ptr<RegistryKey> open(std::string_view name) const override {
        const std::string wanted = text::casefold(name);
        for (const auto& subkey : subkeys_) {
            // If several sub-keys fold to the same name, the first one added decides. A
            // non-openable one returns nullptr even though subkey_names lists it.
            if (text::casefold(subkey.name) != wanted) continue;
            if (!subkey.openable) return nullptr;
            // The sub-key is copied into the returned key.
            return std::make_unique<MemorySubkey>(subkey);
        }
        return nullptr;
    }
    std::optional<std::string> value(std::string_view) const override { return std::nullopt; }

  private:
    std::vector<MemoryRegistry::Subkey> subkeys_;
};

}  // namespace

MemoryRegistry& MemoryRegistry::add_key(RegistryHive hive, RegistryView view,
                                        const std::string& path) {
    // try_emplace leaves an existing key and its sub-keys untouched.
    keys_.try_emplace(Address{hive, view, text::casefold(path)});
    return *this;
}

MemoryRegistry& MemoryRegistry::add_subkey(RegistryHive hive, RegistryView view,
                                           const std::string& path, Subkey subkey) {
    // operator[] creates the key when it is missing. Adding the same name twice keeps both
    // sub-keys.
    keys_[Address{hive, view, text::casefold(path)}].push_back(std::move(subkey));
    return *this;
}

std::unique_ptr<RegistryKey> MemoryRegistry::open(RegistryHive hive, RegistryView view,
                                                  std::string_view path) const {
    const auto it = keys_.find(Address{hive, view, text::casefold(path)});
    if (it == keys_.end()) return nullptr;
    // MemoryKey takes its list by value, so sub-keys added after this open do not show in the
    // returned key.
    return std::make_unique<MemoryKey>(it->second);
}

}  // namespace qv
