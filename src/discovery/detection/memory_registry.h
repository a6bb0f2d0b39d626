#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "discovery/detection/registry.h"

namespace qv {

// A registry held in memory, for tests and for systems without one. Keys are
// two levels deep, as the detector reads them: a key with sub-keys that hold
// values.
class MemoryRegistry final : public Registry {
  public:
    struct Subkey {
        std::string name;
        // Values by name ("" for the default value); a value set to none is
        // present but has no text form.
        std::map<std::string, std::optional<std::string>> values;
        // False: listed by its key but refuses to be opened.
        bool openable = true;
    };

    // Makes a key exist (without sub-keys) in one hive and view.
    MemoryRegistry& add_key(RegistryHive hive, RegistryView view, const std::string& path);
    // Appends a sub-key to a key, creating the key when needed.
    MemoryRegistry& add_subkey(RegistryHive hive, RegistryView view, const std::string& path,
                               Subkey subkey);

    std::unique_ptr<RegistryKey> open(RegistryHive hive, RegistryView view,
                                      std::string_view path) const override;

  private:
    // Key paths compare without regard to letter case, as in the registry.
    using Address = std::tuple<RegistryHive, RegistryView, std::string>;
    std::map<Address, std::vector<Subkey>> keys_;
};

}  // namespace qv
