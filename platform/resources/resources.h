#pragma once
// The resource table compiled into each binary: (module, type, name or id) to
// bytes. It stands in for the resource section of a program module. Every
// binary (the program, the import library, each test executable) carries its
// own table; the build adds entries with zantrel_add_resources() (see
// cmake/ZantrelResources.cmake beside this file).
//
// Types and names are matched without regard to ASCII case, as the resource
// compiler does, and are kept and enumerated upper-cased ("LanguageNames" is
// found under "LANGUAGENAMES" and enumerated as such). A resource is named by
// a text or by a 16-bit number; the two never match each other.
//
// Thread safety: lookups and enumeration may run on any thread at any time;
// adding entries takes a write lock. Bytes are never copied: a resource's
// bytes live as long as the module (compiled-in bytes for the whole process).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A resource type or name: a text, or a number from 0 to 65535.
class ResourceName {
public:
    ResourceName(std::string_view text); // NOLINT(google-explicit-constructor)
    ResourceName(const char* text) : ResourceName(std::string_view(text)) {} // NOLINT
    ResourceName(const std::string& text) : ResourceName(std::string_view(text)) {} // NOLINT
    ResourceName(std::uint16_t id) : isId_(true), id_(id) {} // NOLINT

    bool isId() const { return isId_; }
    std::uint16_t id() const { return id_; }
    // The upper-cased text; empty for a number.
    const std::string& text() const { return text_; }

    bool operator==(const ResourceName& other) const;
    bool operator<(const ResourceName& other) const;

private:
    bool isId_ = false;
    std::uint16_t id_ = 0;
    std::string text_;
};

using ResourceBytes = std::span<const std::byte>;

// One binary's table of resources.
class ResourceModule {
public:
    explicit ResourceModule(std::string moduleName);
    ~ResourceModule();
    ResourceModule(const ResourceModule&) = delete;
    ResourceModule& operator=(const ResourceModule&) = delete;

    // The name the module was created with ("zantrel", a test's own name).
    const std::string& name() const;

    // Adds or replaces one entry. The bytes are not copied: they must outlive
    // the module. Adding the same bytes under the same key again is harmless.
    void add(const ResourceName& type, const ResourceName& name, ResourceBytes bytes);

    // The bytes of (type, name), or nothing (a null data pointer) when absent.
    // An empty resource has a non-null data pointer and size 0.
    ResourceBytes find(const ResourceName& type, const ResourceName& name) const;
    bool contains(const ResourceName& type, const ResourceName& name) const;

    // The names of every resource of a type, ordered: numbers first by value,
    // then texts by byte order. Empty for an unknown type.
    std::vector<ResourceName> names(const ResourceName& type) const;
    // Every type that has at least one resource, in the same order.
    std::vector<ResourceName> types() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The table compiled into the calling binary. Entries added by the build are
// in place before main() runs.
ResourceModule& thisModule();

// One compiled-in entry; the generated registration code hands arrays of these
// to registerCompiledResources() during static initialisation.
struct CompiledResource {
    const char* type;
    const char* name;
    const unsigned char* begin;
    const unsigned char* end;
};
void registerCompiledResources(const CompiledResource* entries, std::size_t count);

} // namespace platform
