/*
 * Supplies the registry the detector reads: on Windows a thin wrapper over the Win32 registry
 * calls, elsewhere one in which no key ever opens. Win32Registry::open maps the hive and view to a
 * root handle and an access flag, and returns a Win32Key that owns the opened handle. Each sub-key
 * opened from it carries the same view flag forward, so a whole walk stays in one view. A value is
 * read in two calls, first for its type and size and then for its data, and is turned into text
 * only for string and number kinds.
 */
#include "discovery/detection/registry.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/win_text.h"
#endif

namespace qv {

namespace {

// Used where there is no registry: open always yields null, so every walk ends at its first open.
class EmptyRegistry final : public Registry {
  public:
    std::unique_ptr<RegistryKey> open(RegistryHive, RegistryView, std::string_view) const override {
        return nullptr;
    }
};

#ifdef _WIN32

// The default view adds no flag, which lets RegOpenKeyExW pick the view that matches the process's
// own bitness.
REGSAM view_flag(RegistryView view) {
    switch (view) {
        case RegistryView::view_64:
            return KEY_WOW64_64KEY;
        case RegistryView::view_32:
            return KEY_WOW64_32KEY;
        case RegistryView::default_view:
            break;
    }
    return 0;
}

class Win32Key final : public RegistryKey {
  public:
    Win32Key(HKEY key, REGSAM view) : key_(key), view_(view) {}
    // Closes the handle this key owns; with copying deleted, no second object can close the same
    // handle.
    ~Win32Key() override { RegCloseKey(key_); }
    Win32Key(const Win32Key&) = delete;
    Win32Key& operator=(const Win32Key&) = delete;

    std::vector<std::string> subkey_names() const override {
        std::vector<std::string> names;
        std::wstring buffer(256, L'\0');
        DWORD index = 0;
        while (true) {
            // In: the buffer's capacity in characters; out: the characters written without the
            // terminating NUL, which is why the name is cut at `length`.
            DWORD length = static_cast<DWORD>(buffer.size());
            const LONG status = RegEnumKeyExW(key_, index, buffer.data(), &length, nullptr, nullptr,
                                              nullptr, nullptr);
            // On ERROR_MORE_DATA the buffer doubles (256, 512, … 65536) and the same index is
            // retried; once it holds 65536 characters a further ERROR_MORE_DATA ends the listing.
            if (status == ERROR_MORE_DATA && buffer.size() < 65536) {
                buffer.resize(buffer.size() * 2);
                continue;
            }
            // The end of the list, or a key that cannot be listed further.
            if (status != ERROR_SUCCESS) break;
            names.push_back(win::narrow(std::wstring_view(buffer.data(), length)));
            ++index;
        }
        return names;
    }

    std::unique_ptr<RegistryKey> open(std::string_view name) const override {
        HKEY sub = nullptr;
        // Passes the parent's view flag on, so sub-keys come from the same 32- or 64-bit view as
        // the key they were opened from.
        if (RegOpenKeyExW(key_, win::wide(name).c_str(), 0, KEY_READ | view_, &sub) !=
            ERROR_SUCCESS)
            return nullptr;
        return std::make_unique<Win32Key>(sub, view_);
    }

    std::optional<std::string> value(std::string_view name) const override {
        const std::wstring value_name = win::wide(name);
        // An empty name passes null, which the API reads as the key's default (unnamed) value.
        const wchar_t* wanted = name.empty() ? nullptr : value_name.c_str();
        DWORD type = 0;
        DWORD size = 0;
        // The first call asks only for type and size; an absent or unreadable value yields none.
        if (RegQueryValueExW(key_, wanted, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return std::nullopt;
        std::vector<BYTE> data(size);
        LONG status = ERROR_MORE_DATA;
        // At most four reads; after each ERROR_MORE_DATA the buffer grows to the reported size
        // plus 64 bytes. If it still does not fit after the fourth read, status stays
        // ERROR_MORE_DATA and the result is none.
        for (int attempt = 0; attempt < 4 && status == ERROR_MORE_DATA; ++attempt) {
            // The value may grow between the two calls.
            size = static_cast<DWORD>(data.size());
            status = RegQueryValueExW(key_, wanted, nullptr, &type, data.data(), &size);
            if (status == ERROR_MORE_DATA) data.resize(static_cast<std::size_t>(size) + 64);
        }
        if (status != ERROR_SUCCESS) return std::nullopt;
        // Cuts the buffer to the bytes actually written, which may be fewer than the buffer holds.
        data.resize(size);
        switch (type) {
            case REG_SZ:
            case REG_EXPAND_SZ: {
                // The byte count halved gives wide characters, and an odd last byte is dropped;
                // e.g. "abc" stored with its NUL is 8 bytes, 4 characters, then "abc" once the NUL
                // is popped.
                std::wstring text(data.size() / sizeof(wchar_t), L'\0');
                std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
                // Stored strings usually carry their terminating NUL.
                while (!text.empty() && text.back() == L'\0') text.pop_back();
                return win::narrow(text);
            }
            case REG_DWORD: {
                // Data shorter than the number's width yields none instead of reading past the
                // buffer.
                if (data.size() < sizeof(std::uint32_t)) return std::nullopt;
                std::uint32_t number = 0;
                std::memcpy(&number, data.data(), sizeof number);
                return std::to_string(number);
            }
            case REG_QWORD: {
                if (data.size() < sizeof(std::uint64_t)) return std::nullopt;
                std::uint64_t number = 0;
                std::memcpy(&number, data.data(), sizeof number);
                return std::to_string(number);
            }
            default:
                return std::nullopt;
        }
    }

  private:
    HKEY key_;
    REGSAM view_;
};

class Win32Registry final : public Registry {
  public:
    std::unique_ptr<RegistryKey> open(RegistryHive hive, RegistryView view,
                                      std::string_view path) const override {
        // Every hive other than current_user maps to HKEY_LOCAL_MACHINE.
        const HKEY root =
            hive == RegistryHive::current_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        const REGSAM flag = view_flag(view);
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, win::wide(path).c_str(), 0, KEY_READ | flag, &key) != ERROR_SUCCESS)
            return nullptr;
        return std::make_unique<Win32Key>(key, flag);
    }
};

#endif

}  // namespace

std::shared_ptr<const Registry> system_registry() {
#ifdef _WIN32
    return std::make_shared<Win32Registry>();
#else
    return std::make_shared<EmptyRegistry>();
#endif
}

}  // namespace qv
