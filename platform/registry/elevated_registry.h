#pragma once
// The elevated registry object: a separate component that writes below the
// machine hive with administrator rights. Its callers address keys by a
// selected parent path plus a key name below it, pass texts as UTF-16 and read
// 0 as success from every operation.
//
// Here the component writes the machine hive's file. Starting it stands for
// the user granting the rights: it fails (null) when the process cannot write
// the machine hive. Tests replace the factory with a fake.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::registry {

class IElevatedRegistry {
public:
    virtual ~IElevatedRegistry() = default;
    // Selects the parent key (a path below the machine root); 0 on success.
    virtual int32_t selectParent(const std::u16string& path) = 0;
    // Opens (creating when missing) the key of that name below the parent.
    virtual int32_t openKey(const std::u16string& name) = 0;
    virtual int32_t writeString(const std::u16string& name, const std::u16string& text) = 0;
    virtual int32_t writeDword(const std::u16string& name, uint32_t value) = 0;
    // Reads a text value; `text` is left as it was when nothing is read.
    virtual int32_t readString(const std::u16string& name, std::u16string& text) = 0;
    virtual int32_t readDword(const std::u16string& name, uint32_t& value) = 0;
    virtual int32_t deleteValue(const std::u16string& name) = 0;
};

using ElevatedRegistryFactory = std::function<std::unique_ptr<IElevatedRegistry>()>;

// Starts an elevated registry object; null when the rights are refused.
std::unique_ptr<IElevatedRegistry> createElevatedRegistry();

// Replaces the way the object is started (tests); an empty function restores
// the store-backed object.
void setElevatedRegistryFactory(ElevatedRegistryFactory factory);

} // namespace platform::registry
