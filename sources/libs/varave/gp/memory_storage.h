#pragma once
// Storages over bytes in memory: a growable owned buffer or a caller's fixed
// buffer, and read-only views of resources compiled into the program.

#include "varave/gp/storage.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class ResourceModule;
}

namespace QV::GP {

// The capacity is both the allocation size and the end of the data: a storage
// written from scratch reads back up to its capacity, and its written length
// is its position. Larger than 4 GiB is not supported.
class MemoryStorage : public IStorage {
public:
    ~MemoryStorage() override;
    using IStorage::seek;

    // An owned buffer of capacity bytes (zero-filled). Each growth adds the
    // capacity times growthFactor (truncated to a whole number) until the
    // data fits; a factor of 0 or below never grows.
    bool open(int32_t mode, uint64_t capacity, float growthFactor);
    // The caller's buffer, used in place: not owned and never grown. Always true.
    bool openExternal(int32_t mode, void* data, uint64_t size);
    void close();

    uint64_t read(void* buffer, uint64_t length) override;
    uint64_t write(const void* buffer, uint64_t length) override;
    int64_t position() override;
    void seek(int64_t offset, int32_t origin) override;

    // Makes count bytes fit after the position and returns their address
    // without moving the position; null when the room cannot be made. Until
    // releaseDirect the buffer never grows, so the address stays valid.
    uint8_t* reserveDirect(uint64_t count);
    void releaseDirect() { fixed_ = false; }

    const uint8_t* data() const { return data_; }
    uint64_t capacity() const { return capacity_; }

private:
    bool grow(uint64_t needed);
    void freeBuffer();

    bool owned_ = false;
    bool fixed_ = false;
    uint8_t* data_ = nullptr;
    uint64_t capacity_ = 0;
    float factor_ = 0.0f;
    uint64_t position_ = 0;
};

// A read-only view of resource bytes through an inner memory storage. A null
// module is the calling binary's own resource table.
class ResourceStorage : public IStorage {
public:
    ~ResourceStorage() override;
    using IStorage::seek;

    // The resource of the type (a narrow type name) by number or by name;
    // false when it is missing.
    bool openResource(const platform::ResourceModule* module, uint16_t id, const std::string& type);
    bool openResource(const platform::ResourceModule* module, const std::string& name, const std::string& type);
    // False for a null pointer; otherwise true when the view is ready to read.
    bool openMemory(const void* data, uint64_t size);
    void close();

    uint64_t read(void* buffer, uint64_t length) override;
    uint64_t write(const void* buffer, uint64_t length) override;
    int64_t position() override;
    void seek(int64_t offset, int32_t origin) override;

private:
    std::unique_ptr<MemoryStorage> inner_;
};

} // namespace QV::GP
