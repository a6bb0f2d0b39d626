#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Read-only access to the Windows registry. The detector reads it through
// this interface so that tests can hand it an in-memory registry on any
// system; on systems without a registry the system registry has no keys.
namespace qv {

enum class RegistryHive { current_user, local_machine };

// The default view, and the 64-bit and 32-bit views of a 64-bit Windows.
enum class RegistryView { default_view, view_64, view_32 };

// One key, opened for reading.
class RegistryKey {
  public:
    virtual ~RegistryKey() = default;

    // The names of the sub-keys, in index order.
    virtual std::vector<std::string> subkey_names() const = 0;
    // A sub-key opened for reading; null when it cannot be opened.
    virtual std::unique_ptr<RegistryKey> open(std::string_view name) const = 0;
    // The text form of a value ("" names the key's default value): strings as
    // they are stored (variables unexpanded), numbers in decimal. None when
    // the value is absent or of a kind without a text form (binary data,
    // string lists).
    virtual std::optional<std::string> value(std::string_view name) const = 0;
};

class Registry {
  public:
    virtual ~Registry() = default;

    // A key by its path below the hive, opened for reading in the given view;
    // null when it cannot be opened.
    virtual std::unique_ptr<RegistryKey> open(RegistryHive hive, RegistryView view,
                                              std::string_view path) const = 0;
};

// This machine's registry on Windows; a registry without keys elsewhere.
std::shared_ptr<const Registry> system_registry();

}  // namespace qv
