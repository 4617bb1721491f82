#pragma once
// Storages over bytes in memory: a growable owned buffer or a caller's fixed
// buffer, and read-only views of resources compiled into the program.

#include "varave/gp/storage.h"

#include <cstdint>
#include <memory>
#include <string>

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

// Where resource storages find the resources compiled into a binary. A module
// is the opaque handle of the binary that holds the table.
class IResourceTable {
public:
    virtual ~IResourceTable() = default;
    struct Bytes {
        const void* data = nullptr;
        uint64_t size = 0;
    };
    // Found resources stay valid for the life of the process.
    virtual bool find(const void* module, const std::string& type, uint16_t id, Bytes& out) = 0;
    virtual bool find(const void* module, const std::string& type, const std::string& name, Bytes& out) = 0;
};

// Installs the process-wide resource table (null: none, every lookup fails).
// Called at start-up before any resource is opened.
void setResourceTable(IResourceTable* table);

// A read-only view of resource bytes through an inner memory storage.
class ResourceStorage : public IStorage {
public:
    ~ResourceStorage() override;
    using IStorage::seek;

    bool openResource(const void* module, uint16_t id, const std::string& type);
    bool openResource(const void* module, const std::string& name, const std::string& type);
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
