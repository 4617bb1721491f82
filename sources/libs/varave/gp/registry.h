#pragma once
// The settings registry: one process-wide object bound to the program's own
// key below the maker's key "Quorvane", read and written through the locked
// global functions below. Each call names a scope:
//   0  the user key only;
//   1  the machine keys only (64-bit view, then the 32-bit view for reads);
//      writes are refused after setMachineReadOnly;
//   2  reads try the user key and then the machine keys; writes go to the
//      machine key, through the elevated registry object when the machine key
//      could not be opened for writing;
//   any other value writes the machine key (without the read-only test) and
//   reads nothing.
// Numbers are read as the raw bytes of any value type into a zeroed 32-bit
// word (more than 4 bytes: not found). Texts are read from string, expanding
// string and multi-string values (the first string); other types are not
// found. Texts are written as strings, numbers as 32-bit values.
//
// Value and key names are kept to ASCII. Every function may be called from
// any thread; all of them but reopenRegistry serialise on the registry lock.

#include "platform/registry/elevated_registry.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace platform::registry {
class WriteBatch;
}

namespace QV::GP {

namespace DETAIL {

class IRegistryImpl {
public:
    virtual ~IRegistryImpl() = default;
    virtual bool readFloat(const char* name, float def, float& out, int32_t scope) = 0;
    virtual bool readInt(const char* name, int32_t def, int32_t& out, int32_t scope) = 0;
    virtual bool readUInt(const char* name, uint32_t def, uint32_t& out, int32_t scope) = 0;
    virtual bool readString(const char* name, std::string& out, int32_t scope) = 0;
    virtual bool writeFloat(const char* name, float value, int32_t scope) = 0;
    virtual bool writeInt(const char* name, int32_t value, int32_t scope) = 0;
    virtual bool writeUInt(const char* name, uint32_t value, int32_t scope) = 0;
    virtual bool writeString(const char* name, const std::string& text, int32_t scope) = 0;
    // Selects "SOFTWARE\Quorvane\" (false) or "SOFTWARE\Wow6432Node\Quorvane\"
    // (true) as the elevated object's parent key.
    virtual bool selectElevatedRoot(bool wow6432) = 0;
    virtual bool deleteValue(const char* name, bool machine) = 0;
    // Deletes a sub-key of the user or machine key with all its sub-keys.
    virtual bool deleteKey(const char* subKeyPath, bool machine) = 0;
    virtual bool reservedFalse() = 0;
    virtual void flush() = 0;
    virtual bool machineWritesNeedElevation() const = 0;
    virtual void setMachineReadOnly() = 0;
};

class ATLRegistryImpl;

// The process-wide implementation, null before openRegistry and after
// closeRegistry. Call it only while holding registryLock().
IRegistryImpl* registryImpl();

} // namespace DETAIL

// The registry lock, around every settings-registry and RegistryKey
// operation. Re-entrant.
std::recursive_mutex& registryLock();

// Creates the implementation and opens its keys: "Software\Quorvane\" +
// userKeyName under the current user, "SOFTWARE\Quorvane\" + keyName under
// the machine. Returns true.
bool openRegistry(const char* keyName, const char* userKeyName);
// Reopens the keys of the existing implementation under another name (used
// for both keys). Does nothing before openRegistry.
void reopenRegistry(const char* keyName);
// Flushes and deletes the implementation.
void closeRegistry();
void flushRegistry();

// Reads; the default goes into `out` when nothing is found.
bool readRegistryString(const char* name, const char* def, std::string& out, int32_t scope);
bool readRegistryUInt(const char* name, uint32_t def, uint32_t& out, int32_t scope);
bool readRegistryInt(const char* name, int32_t def, int32_t& out, int32_t scope);

// Writes. With scope 2, when machine writes need elevation, a value equal to
// the stored machine value is not written again (true, no elevation prompt).
bool writeRegistryString(const char* name, const char* text, int32_t scope);
bool writeRegistryString(const char* name, const std::string& text, int32_t scope);
bool writeRegistryUInt(const char* name, uint32_t value, int32_t scope);
bool writeRegistryInt(const char* name, int32_t value, int32_t scope);
bool deleteRegistryValue(const char* name, bool machine);

// Gathers the writes to the user's settings made while it lives into one
// commit at its end (one synced write for many values, such as the
// preferences at exit). It holds the registry lock: other threads wait.
class RegistryWriteBatch {
public:
    RegistryWriteBatch();
    ~RegistryWriteBatch();
    RegistryWriteBatch(const RegistryWriteBatch&) = delete;
    RegistryWriteBatch& operator=(const RegistryWriteBatch&) = delete;

private:
    std::unique_lock<std::recursive_mutex> lock_;
    std::unique_ptr<platform::registry::WriteBatch> batch_;
};

// The elevated registry object shared between threads: each acquire is
// matched by a release on the same thread. Null when it cannot be started
// (the rights were refused).
platform::registry::IElevatedRegistry* acquireElevatedRegistryObject();
void releaseElevatedRegistryObject(platform::registry::IElevatedRegistry* object);

// The GUI thread's part of elevation, run by library start-up and exit. Set-up
// remembers the calling thread as the GUI thread (unless one is remembered),
// so the elevated registry object it shares stays alive across its own
// releases; take-down lets the shared object go and forgets the GUI thread.
void setUpGuiThreadElevation();
void takeDownGuiThreadElevation();

} // namespace QV::GP
