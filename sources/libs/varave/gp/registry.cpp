#include "varave/gp/registry.h"

#include "varave/gp/text_encoding.h"

#include "platform/registry/registry_store.h"

#include <cstring>
#include <map>
#include <thread>

namespace QV::GP {

namespace reg = platform::registry;

namespace {

constexpr const char* kUserRoot = "Software\\Quorvane\\";
constexpr const char* kMachineRoot = "SOFTWARE\\Quorvane\\";

// Numbers are taken from whatever bytes the value holds, as the settings
// registry always did; only a value too long for 32 bits is rejected.
bool numberFrom(const reg::Key& key, const char* name, uint32_t& out)
{
    reg::Value v;
    if (!key.isOpen() || key.queryValue(name, v) != reg::Status::ok || v.data.size() > 4)
        return false;
    uint32_t word = 0;
    for (size_t i = 0; i < v.data.size(); ++i)
        word |= static_cast<uint32_t>(v.data[i]) << (8 * i);
    out = word;
    return true;
}

bool textFrom(const reg::Key& key, const char* name, std::string& out)
{
    reg::Value v;
    if (!key.isOpen() || key.queryValue(name, v) != reg::Status::ok || !reg::isTextType(v.type))
        return false;
    out = toUTF8String(reg::textFromValueData(v.data));
    return true;
}

// Deletes a key with everything below it, depth first; the first error stops
// the walk and is the result.
reg::Status deleteTree(const reg::Key& base, const std::string& path)
{
    reg::Key key;
    if (const auto s = base.openSubKey(path, true, key); s != reg::Status::ok)
        return s;
    std::string child;
    while (key.subKeyName(0, child) == reg::Status::ok) {
        if (const auto s = deleteTree(key, child); s != reg::Status::ok)
            return s;
    }
    key.close();
    reg::Key parent = base;
    return parent.deleteSubKey(path);
}

} // namespace

namespace DETAIL {

class ATLRegistryImpl final : public IRegistryImpl {
public:
    void open(const std::string& keyName, const std::string& userKeyName)
    {
        closeKeys();
        keyName_ = keyName;
        reg::Key::create(reg::Hive::currentUser, reg::View::bits64, kUserRoot + userKeyName, userKey_);
        const std::string machinePath = kMachineRoot + keyName;
        if (machineReadOnly_) {
            machineNeedsElevation_ = true;
            reg::Key::open(reg::Hive::localMachine, reg::View::bits64, machinePath, false, machineKey_);
        } else if (reg::Key::create(reg::Hive::localMachine, reg::View::bits64, machinePath, machineKey_) ==
                   reg::Status::ok) {
            machineNeedsElevation_ = false;
        } else {
            machineNeedsElevation_ = true;
            reg::Key::open(reg::Hive::localMachine, reg::View::bits64, machinePath, false, machineKey_);
        }
        reg::Key::open(reg::Hive::localMachine, reg::View::bits32, machinePath, false, machineKey32_);
        open_ = true;
    }

    bool readFloat(const char* name, float def, float& out, int32_t scope) override
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &def, sizeof bits);
        const bool found = readUInt(name, bits, bits, scope);
        std::memcpy(&out, &bits, sizeof out);
        return found;
    }

    bool readInt(const char* name, int32_t def, int32_t& out, int32_t scope) override
    {
        uint32_t v = 0;
        const bool found = readUInt(name, static_cast<uint32_t>(def), v, scope);
        out = static_cast<int32_t>(v);
        return found;
    }

    bool readUInt(const char* name, uint32_t def, uint32_t& out, int32_t scope) override
    {
        if ((scope == 0 || scope == 2) && numberFrom(userKey_, name, out))
            return true;
        if ((scope == 1 || scope == 2) && (numberFrom(machineKey_, name, out) || numberFrom(machineKey32_, name, out)))
            return true;
        out = def;
        return false;
    }

    bool readString(const char* name, std::string& out, int32_t scope) override
    {
        if ((scope == 0 || scope == 2) && textFrom(userKey_, name, out))
            return true;
        return (scope == 1 || scope == 2) && (textFrom(machineKey_, name, out) || textFrom(machineKey32_, name, out));
    }

    bool writeFloat(const char* name, float value, int32_t scope) override
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return writeUInt(name, bits, scope);
    }

    bool writeInt(const char* name, int32_t value, int32_t scope) override
    {
        return writeUInt(name, static_cast<uint32_t>(value), scope);
    }

    bool writeUInt(const char* name, uint32_t value, int32_t scope) override
    {
        if (scope == 2 && machineNeedsElevation_) {
            auto* elevated = elevatedObject();
            return elevated && elevated->openKey(toWideString(keyName_)) == 0 &&
                   elevated->writeDword(toWideString(name), value) == 0;
        }
        reg::Key* key = targetKey(scope);
        return key && key->setValue(name, reg::ValueType::dword, reg::valueDataFromDword(value)) == reg::Status::ok;
    }

    bool writeString(const char* name, const std::string& text, int32_t scope) override
    {
        const std::u16string wide = toWideString(text);
        if (scope == 2 && machineNeedsElevation_) {
            auto* elevated = elevatedObject();
            return elevated && elevated->openKey(toWideString(keyName_)) == 0 &&
                   elevated->writeString(toWideString(name), wide) == 0;
        }
        reg::Key* key = targetKey(scope);
        return key && key->setValue(name, reg::ValueType::sz, reg::valueDataFromText(wide)) == reg::Status::ok;
    }

    bool selectElevatedRoot(bool wow6432) override
    {
        auto* elevated = elevatedObject();
        return elevated &&
               elevated->selectParent(wow6432 ? u"SOFTWARE\\Wow6432Node\\Quorvane\\" : u"SOFTWARE\\Quorvane\\") == 0;
    }

    bool deleteValue(const char* name, bool machine) override
    {
        reg::Key& key = machine ? machineKey_ : userKey_;
        return key.isOpen() && key.deleteValue(name) == reg::Status::ok;
    }

    bool deleteKey(const char* subKeyPath, bool machine) override
    {
        reg::Key& key = machine ? machineKey_ : userKey_;
        return key.isOpen() && deleteTree(key, subKeyPath) == reg::Status::ok;
    }

    bool reservedFalse() override { return false; }

    void flush() override
    {
        userKey_.flush();
        machineKey_.flush();
    }

    bool machineWritesNeedElevation() const override { return machineNeedsElevation_; }
    void setMachineReadOnly() override { machineReadOnly_ = true; }

    bool isOpen() const { return open_; }

private:
    void closeKeys()
    {
        userKey_.close();
        machineKey_.close();
        machineKey32_.close();
        open_ = false;
    }

    reg::Key* targetKey(int32_t scope)
    {
        if (scope == 0)
            return &userKey_;
        if (scope == 1 && machineReadOnly_)
            return nullptr;
        return &machineKey_;
    }

    platform::registry::IElevatedRegistry* elevatedObject()
    {
        if (!elevated_)
            elevated_ = reg::createElevatedRegistry();
        return elevated_.get();
    }

    bool open_ = false;
    reg::Key userKey_;
    reg::Key machineKey_;
    reg::Key machineKey32_;
    bool machineNeedsElevation_ = true;
    bool machineReadOnly_ = false;
    std::unique_ptr<platform::registry::IElevatedRegistry> elevated_;
    std::string keyName_;
};

} // namespace DETAIL

namespace {

std::unique_ptr<DETAIL::ATLRegistryImpl> gImpl;

// The shared elevated object: one component for the process, with a use
// count per thread. The creating thread's last release ends the sharing
// unless it is the thread that opened the registry (the GUI thread), which
// ends it at close.
struct ElevatedShare {
    std::mutex mutex; // taken inside the registry lock, never around it
    std::shared_ptr<reg::IElevatedRegistry> object;
    std::thread::id creator;
    std::map<std::thread::id, std::pair<std::shared_ptr<reg::IElevatedRegistry>, int>> entries;
};

ElevatedShare& share()
{
    static ElevatedShare s;
    return s;
}

std::thread::id gGuiThread;

} // namespace

std::recursive_mutex& registryLock()
{
    static std::recursive_mutex lock;
    return lock;
}

DETAIL::IRegistryImpl* DETAIL::registryImpl()
{
    return gImpl.get();
}

bool openRegistry(const char* keyName, const char* userKeyName)
{
    std::lock_guard lock(registryLock());
    gGuiThread = std::this_thread::get_id();
    gImpl = std::make_unique<DETAIL::ATLRegistryImpl>();
    gImpl->open(keyName ? keyName : "", userKeyName ? userKeyName : "");
    return true;
}

void reopenRegistry(const char* keyName)
{
    if (gImpl)
        gImpl->open(keyName ? keyName : "", keyName ? keyName : "");
}

void closeRegistry()
{
    std::lock_guard lock(registryLock());
    if (gImpl)
        gImpl->flush();
    gImpl.reset();
    auto& s = share();
    std::lock_guard shareLock(s.mutex);
    s.object.reset();
}

RegistryWriteBatch::RegistryWriteBatch()
    : lock_(registryLock()), batch_(std::make_unique<platform::registry::WriteBatch>(platform::registry::Hive::currentUser))
{
}

RegistryWriteBatch::~RegistryWriteBatch() = default;

void flushRegistry()
{
    std::lock_guard lock(registryLock());
    if (gImpl)
        gImpl->flush();
}

bool readRegistryString(const char* name, const char* def, std::string& out, int32_t scope)
{
    std::lock_guard lock(registryLock());
    if (gImpl && gImpl->readString(name, out, scope))
        return true;
    out = def ? def : "";
    return false;
}

bool readRegistryUInt(const char* name, uint32_t def, uint32_t& out, int32_t scope)
{
    std::lock_guard lock(registryLock());
    if (gImpl)
        return gImpl->readUInt(name, def, out, scope);
    out = def;
    return false;
}

bool readRegistryInt(const char* name, int32_t def, int32_t& out, int32_t scope)
{
    std::lock_guard lock(registryLock());
    if (gImpl)
        return gImpl->readInt(name, def, out, scope);
    out = def;
    return false;
}

namespace {

// A scope-2 write that would need the elevation prompt is skipped when the
// machine already holds the value.
template <typename T, typename Read>
bool unchangedOnMachine(int32_t scope, const T& value, Read read)
{
    if (scope != 2 || !gImpl->machineWritesNeedElevation())
        return false;
    T current{};
    return read(current) && current == value;
}

} // namespace

bool writeRegistryString(const char* name, const std::string& text, int32_t scope)
{
    std::lock_guard lock(registryLock());
    if (!gImpl)
        return false;
    if (unchangedOnMachine(scope, text, [&](std::string& cur) { return gImpl->readString(name, cur, 1); }))
        return true;
    return gImpl->writeString(name, text, scope);
}

bool writeRegistryString(const char* name, const char* text, int32_t scope)
{
    return writeRegistryString(name, std::string(text ? text : ""), scope);
}

bool writeRegistryUInt(const char* name, uint32_t value, int32_t scope)
{
    std::lock_guard lock(registryLock());
    if (!gImpl)
        return false;
    if (unchangedOnMachine(scope, value, [&](uint32_t& cur) { return gImpl->readUInt(name, 0, cur, 1); }))
        return true;
    return gImpl->writeUInt(name, value, scope);
}

bool writeRegistryInt(const char* name, int32_t value, int32_t scope)
{
    std::lock_guard lock(registryLock());
    if (!gImpl)
        return false;
    if (unchangedOnMachine(scope, value, [&](int32_t& cur) { return gImpl->readInt(name, 0, cur, 1); }))
        return true;
    return gImpl->writeInt(name, value, scope);
}

bool deleteRegistryValue(const char* name, bool machine)
{
    std::lock_guard lock(registryLock());
    return gImpl && gImpl->deleteValue(name, machine);
}

reg::IElevatedRegistry* acquireElevatedRegistryObject()
{
    auto& s = share();
    std::lock_guard lock(s.mutex);
    const auto self = std::this_thread::get_id();
    if (auto it = s.entries.find(self); it != s.entries.end()) {
        ++it->second.second;
        return it->second.first.get();
    }
    if (!s.object) {
        std::shared_ptr<reg::IElevatedRegistry> created = reg::createElevatedRegistry();
        if (!created)
            return nullptr;
        s.object = std::move(created);
        s.creator = self;
    }
    s.entries[self] = {s.object, 1};
    return s.object.get();
}

void releaseElevatedRegistryObject(reg::IElevatedRegistry* object)
{
    if (!object)
        return;
    auto& s = share();
    std::lock_guard lock(s.mutex);
    const auto self = std::this_thread::get_id();
    auto it = s.entries.find(self);
    if (it == s.entries.end() || --it->second.second > 0)
        return;
    s.entries.erase(it);
    if (self == s.creator && self != gGuiThread)
        s.object.reset();
}

void setUpGuiThreadElevation()
{
    if (gGuiThread == std::thread::id())
        gGuiThread = std::this_thread::get_id();
}

void takeDownGuiThreadElevation()
{
    auto& s = share();
    std::lock_guard lock(s.mutex);
    s.object.reset();
    s.creator = std::thread::id();
    gGuiThread = std::thread::id();
}

} // namespace QV::GP
