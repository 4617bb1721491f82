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

// Names reaching the store are UTF-8; a unit that is not a valid UTF-16
// sequence becomes U+FFFD.
std::string toUtf8(const std::u16string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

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
        std::vector<uint8_t> bytes;
        for (char16_t u : text) {
            bytes.push_back(static_cast<uint8_t>(u & 0xFF));
            bytes.push_back(static_cast<uint8_t>(u >> 8));
        }
        bytes.push_back(0);
        bytes.push_back(0);
        return toError(key_.setValue(toUtf8(name), ValueType::sz, bytes));
    }
    int32_t writeDword(const std::u16string& name, uint32_t value) override
    {
        const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                  static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
        return toError(key_.setValue(toUtf8(name), ValueType::dword, bytes));
    }
    int32_t readString(const std::u16string& name, std::u16string& text) override
    {
        Value v;
        const Status s = key_.queryValue(toUtf8(name), v);
        if (s != Status::ok)
            return toError(s);
        if (v.type != ValueType::sz && v.type != ValueType::expandSz && v.type != ValueType::multiSz)
            return kInvalidData;
        text.clear();
        for (size_t i = 0; i + 1 < v.data.size(); i += 2) {
            const char16_t u = static_cast<char16_t>(v.data[i] | (v.data[i + 1] << 8));
            if (u == 0)
                break;
            text += u;
        }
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
    std::string parent_;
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
