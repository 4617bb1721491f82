#pragma once
// Any registry key below the current user or the machine, in a chosen view
// and access mode. Keys below the machine that need administrator rights are
// reached through the elevated registry object; the all-views read mode asks
// the current user's key and both machine views at once.
//
// Paths (backslash-separated, below the root) and value names are UTF-8.
// Every operation runs under the registry lock, so keys may be used from any
// thread; one key object is used by one thread at a time.

#include "platform/registry/registry_store.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::registry {
class IElevatedRegistry;
}

namespace QV::GP {

class RegistryKey {
public:
    // Mode flags of open().
    enum : uint32_t {
        modeRead = 0x01,       // read (with modeAllViews: all-views read mode)
        modeReadWrite = 0x02,  // read and write access
        modeCreate = 0x04,     // full access, creating the key when missing
        rootUser = 0x08,       // root: current user
        rootMachine = 0x10,    // root: local machine
        modeElevated = 0x20,   // write through the elevated registry object (ignored when already elevated)
        view32 = 0x40,         // 32-bit view (Wow6432Node) instead of the 64-bit view
        modeAllViews = 0x80,   // with modeRead: user, machine 64-bit, machine 32-bit
        skipUserRoot = 0x100,  // with the all-views mode: leave out the current user
    };

    // Views: 0 user root, 1 machine 64-bit, 2 machine 32-bit, 3 none (closed).
    enum : uint32_t { viewUser = 0, viewMachine64 = 1, viewMachine32 = 2, viewNone = 3 };

    RegistryKey() = default;
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    bool open(const std::string& path, uint32_t mode);
    void close();
    bool isOpen() const;

    bool getString(const std::string& name, std::string& out);
    bool getString(const char* name, std::string& out) { return getString(std::string(name ? name : ""), out); }
    bool getInt(const std::string& name, int32_t& out);
    bool getInt(const char* name, int32_t& out) { return getInt(std::string(name ? name : ""), out); }
    bool getBool(const std::string& name, bool& out);
    bool getBool(const char* name, bool& out) { return getBool(std::string(name ? name : ""), out); }
    bool valueExists(const std::string& name);
    // The names of the key's values (in the all-views read mode, of every
    // view that has the key, each name once); false for a key that is not
    // open or is reached through the elevated registry object.
    bool valueNames(std::vector<std::string>& out);
    bool valueExists(const char* name) { return valueExists(std::string(name ? name : "")); }

    bool setString(const std::string& name, const std::string& text);
    bool setString(const char* name, const std::string& text) { return setString(std::string(name ? name : ""), text); }
    bool setInt(const std::string& name, int32_t value);
    bool setInt(const char* name, int32_t value) { return setInt(std::string(name ? name : ""), value); }
    bool setBool(const std::string& name, bool value) { return setInt(name, value ? 1 : 0); }
    bool setBool(const char* name, bool value) { return setInt(name, value ? 1 : 0); }
    bool deleteValue(const std::string& name);
    bool deleteValue(const char* name) { return deleteValue(std::string(name ? name : "")); }

    uint32_t view() const { return view_; }
    uint32_t mode() const { return mode_; }

private:
    bool allViews() const { return (mode_ & (modeRead | modeAllViews)) == (modeRead | modeAllViews); }
    // Acquires the elevated object for this thread and opens the key in it;
    // null (and nothing held) on failure.
    platform::registry::IElevatedRegistry* prepareElevated();
    void releaseElevated();
    bool readValue(const std::string& name, platform::registry::Value& out) const;

    std::string path_;
    std::string parent_;
    std::string leaf_;
    platform::registry::Key key_;
    platform::registry::IElevatedRegistry* elevated_ = nullptr;
    uint32_t mode_ = 0;
    uint32_t view_ = viewNone;
    bool useElevated_ = false;
    bool elevatedOpen_ = false;
    platform::registry::Key readKeys_[3];
};

} // namespace QV::GP
