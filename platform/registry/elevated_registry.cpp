#include "platform/registry/elevated_registry.h"

#include "platform/registry/registry_store.h"

#include <cerrno>
#include <mutex>
#include <vector>

namespace platform::registry {

namespace {

constexpr int32_t kOk = 0;
// The system's error numbers for what the component reports.
constexpr int32_t kFileNotFound = 2;
constexpr int32_t kAccessDenied = 5;
constexpr int32_t kInvalidData = 13;

int32_t toError(Status s)
{
    switch (s) {
    case Status::ok: return kOk;
    case Status::notFound: return kFileNotFound;
    case Status::accessDenied: return kAccessDenied;
    default: return kInvalidData;
    }
}

std::string toUtf8(const std::u16string& s) { return utf8FromUtf16(s); }

// The component's keys live below "SOFTWARE\Quorvane" until a caller selects
// another parent.
class StoreElevatedRegistry final : public IElevatedRegistry {
public:
    int32_t selectParent(const std::u16string& path) override
    {
        parent_ = toUtf8(path);
        key_.close();
        return kOk;
    }
    int32_t openKey(const std::u16string& name) override
    {
        std::string path = parent_;
        if (!path.empty() && !name.empty())
            path += '\\';
        path += toUtf8(name);
        return toError(Key::create(Hive::localMachine, View::bits64, path, key_));
    }
    int32_t writeString(const std::u16string& name, const std::u16string& text) override
    {
        return toError(key_.setValue(toUtf8(name), ValueType::sz, valueDataFromText(text)));
    }
    int32_t writeDword(const std::u16string& name, uint32_t value) override
    {
        return toError(key_.setValue(toUtf8(name), ValueType::dword, valueDataFromDword(value)));
    }
    int32_t readString(const std::u16string& name, std::u16string& text) override
    {
        Value v;
        const Status s = key_.queryValue(toUtf8(name), v);
        if (s != Status::ok)
            return toError(s);
        if (!isTextType(v.type))
            return kInvalidData;
        text = textFromValueData(v.data);
        return kOk;
    }
    int32_t readDword(const std::u16string& name, uint32_t& value) override
    {
        Value v;
        const Status s = key_.queryValue(toUtf8(name), v);
        if (s != Status::ok)
            return toError(s);
        if (v.type != ValueType::dword || v.data.size() != 4)
            return kInvalidData;
        value = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<uint32_t>(v.data[3]) << 24);
        return kOk;
    }
    int32_t deleteValue(const std::u16string& name) override
    {
        return toError(key_.deleteValue(toUtf8(name)));
    }

private:
    std::string parent_ = "SOFTWARE\\Quorvane";
    Key key_;
};

std::mutex gFactoryMutex;
ElevatedRegistryFactory gFactory;

} // namespace

std::unique_ptr<IElevatedRegistry> createElevatedRegistry()
{
    ElevatedRegistryFactory factory;
    {
        std::lock_guard lock(gFactoryMutex);
        factory = gFactory;
    }
    if (factory)
        return factory();
    if (!machineHiveWritable())
        return nullptr;
    return std::make_unique<StoreElevatedRegistry>();
}

void setElevatedRegistryFactory(ElevatedRegistryFactory factory)
{
    std::lock_guard lock(gFactoryMutex);
    gFactory = std::move(factory);
}

} // namespace platform::registry
