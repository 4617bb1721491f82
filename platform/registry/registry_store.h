#pragma once
// The settings store that takes the place of the system registry.
//
// The model is the registry's: two hives (the current user's and the
// machine's), each a tree of keys below an unnamed root; a key holds sub-keys
// and typed values. Key and value names compare without regard to ASCII case
// and keep the case they were created with. The machine hive has a 64-bit and
// a 32-bit view: in the 32-bit view a path below "Software" is redirected to
// "Software\Wow6432Node". The user hive has one view.
//
// Each hive is one SQLite file, so that every change is one atomic
// transaction and a crash leaves the previous state readable:
//   user hive:    $XDG_CONFIG_HOME/Quorvane/registry-user.sqlite
//                 ($HOME/.config when XDG_CONFIG_HOME is unset)
//   machine hive: $QV_MACHINE_DIR/registry-machine.sqlite
//                 (/var/lib/Quorvane when QV_MACHINE_DIR is unset)
// Schema (other readers of the files rely on it):
//   keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL,
//        fold TEXT NOT NULL, UNIQUE(parent, fold))   -- parent 0 is the root
//   entries(key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL,
//        type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, fold))
// `fold` is the ASCII-lower-case form of `name`. Text values are stored as the
// registry stores them: UTF-16LE with the terminating zero unit.
//
// Thread safety: every function may be called from any thread; each hive file
// serialises its statements on its own mutex. Several processes may share the
// files (SQLite's file locks, with a busy time-out).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

enum class Hive { currentUser, localMachine };

enum class View { bits64, bits32 };

// Value types, numbered as the registry numbers them.
enum class ValueType : uint32_t {
    none = 0,
    sz = 1,
    expandSz = 2,
    binary = 3,
    dword = 4,
    dwordBigEndian = 5,
    link = 6,
    multiSz = 7,
    qword = 11,
};

enum class Status {
    ok,
    notFound,     // no such key or value
    accessDenied, // the hive cannot be written by this process, or the key was opened for reading
    hasSubKeys,   // a key with sub-keys cannot be deleted by itself
    badArgument,  // empty or malformed name, closed key
    ioError,      // the hive file could not be read or written
};

struct Value {
    std::string name;
    ValueType type = ValueType::none;
    std::vector<uint8_t> data;
};

class HiveFile;

// One open key. Copyable; copies share the key. A default key is closed.
class Key {
public:
    Key() = default;

    // Opens an existing key; `path` is relative to the hive's root, its
    // components separated by backslashes ("" is the root itself). Opening
    // for writing fails with accessDenied when the hive cannot be written.
    static Status open(Hive hive, View view, std::string_view path, bool forWriting, Key& out);
    // Opens the key for writing, creating it and its missing parents.
    static Status create(Hive hive, View view, std::string_view path, Key& out);

    bool isOpen() const { return hive_ != nullptr; }
    bool writable() const { return writable_; }
    void close();

    Status queryValue(std::string_view name, Value& out) const;
    Status setValue(std::string_view name, ValueType type, std::span<const uint8_t> data);
    Status deleteValue(std::string_view name);

    // Opens a key below this one (path relative to it, "" for the key itself).
    Status openSubKey(std::string_view path, bool forWriting, Key& out) const;

    // The name of the sub-key at `index` in name order; notFound past the end.
    Status subKeyName(size_t index, std::string& out) const;
    // The names of this key's values, in name order.
    Status valueNames(std::vector<std::string>& out) const;
    // Deletes the sub-key at the relative path; it must have no sub-keys.
    Status deleteSubKey(std::string_view path);
    // Values are committed when written; flush only checks the key is usable.
    Status flush() const;

private:
    std::shared_ptr<HiveFile> hive_;
    int64_t id_ = 0;
    bool writable_ = false;
};

// The path a key path takes in the given view: in the 32-bit view of the
// machine hive, "Software" or a path below it gains "\Wow6432Node" after its
// first component; anything else is unchanged.
std::string viewPath(Hive hive, View view, std::string_view path);

// Text values as the registry stores them: UTF-16LE with a terminating zero
// unit. `textFromValueData` stops at the first zero unit or the end of the
// data (so a multi-string gives its first string); an odd last byte is
// ignored. Invalid sequences become U+FFFD.
std::vector<uint8_t> valueDataFromText(std::u16string_view text);
// True for the types that hold texts: sz, expandSz and multiSz.
bool isTextType(ValueType type);
// A 32-bit value's data, little-endian as the registry stores it.
std::vector<uint8_t> valueDataFromDword(uint32_t value);
std::u16string textFromValueData(std::span<const uint8_t> data);
std::u16string utf16FromUtf8(std::string_view text);
std::string utf8FromUtf16(std::u16string_view text);

// The file that holds a hive, from the environment as described above.
std::string hiveFilePath(Hive hive);

// A hive file that cannot be read as a store (cut short, overwritten) is
// renamed when the hive is first used, to "<file>.damaged" (numbered when
// that name is taken), and the hive starts empty. This opens the hive when it
// is not open yet and gives the name the damaged file was kept under, once
// (empty when none was), so that the user can be told.
std::string takeSetAsideFile(Hive hive);

// Drops the cached connections so that the next access reopens the files
// (to prove that values persist). An access after the environment named
// other files opens those without it. Keys that are still open keep their
// own connection.
void closeStore();

// Gathers the writes to a hive made while it lives into one transaction,
// committed when it ends: one synced commit instead of one per value, for
// code that stores many values at once (the preferences at exit). The hive
// is locked for its life, so other threads wait; a crash before the end
// leaves the hive as it was before the batch. Batches nest (the outer one
// commits). A hive that cannot be written makes the writes fail as usual.
class WriteBatch {
public:
    explicit WriteBatch(Hive hive);
    ~WriteBatch();
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

private:
    std::shared_ptr<HiveFile> hive_;
    bool open_ = false;
};

// Stand-in for the process's administrator rights. By default the machine
// hive is writable when its file (or folder) can be written. Tests force it
// either way; std::nullopt restores the default.
void setMachineWriteRights(std::optional<bool> allowed);
bool machineHiveWritable();

// Stand-in for "the process already runs elevated": by default, true when
// the effective user id is 0. std::nullopt restores the default.
void setAlreadyElevated(std::optional<bool> elevated);
bool alreadyElevated();

} // namespace platform::registry
