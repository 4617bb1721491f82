/*
 * Keeps a table from a pair of keys, type and name, to byte spans. Key texts are upper-cased once,
 * when a ResourceName is built, so the maps compare plain values. Arrays given to
 * registerCompiledResources() go into the one table that thisModule() returns, and lookups read
 * them from there. A shared mutex lets lookups run side by side while an insertion has the table
 * to itself.
 */
#include "platform/resources/resources.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace platform {

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// "#123" names the number 123, as with the system's resource calls; anything
// else (including "#" alone or a number above 65535) stays a text.
bool parseNumberForm(std::string_view text, std::uint16_t& out) {
    // Six characters leave room for five digits, so the value cannot pass 99999 and the sum below
    // cannot overflow. On failure out keeps its old value.
    if (text.size() < 2 || text.size() > 6 || text[0] != '#')
        return false;
    std::uint32_t value = 0;
    for (char c : text.substr(1)) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value > 0xFFFF)
        return false;
    out = static_cast<std::uint16_t>(value);
    return true;
}

} // namespace

ResourceName::ResourceName(std::string_view text) {
    // Leading zeros are accepted, so "#007" and "#7" both give the number 7.
    if (parseNumberForm(text, id_)) {
        isId_ = true;
        return;
    }
    text_.reserve(text.size());
    for (char c : text)
        text_.push_back(upper(c));
}

bool ResourceName::operator==(const ResourceName& other) const {
    // A text keeps id_ at 0 and a number keeps text_ empty, so comparing all three members is
    // exact.
    return isId_ == other.isId_ && id_ == other.id_ && text_ == other.text_;
}

bool ResourceName::operator<(const ResourceName& other) const {
    if (isId_ != other.isId_)
        return isId_; // numbers first
    if (isId_)
        return id_ < other.id_;
    return text_ < other.text_;
}

struct ResourceModule::Impl {
    std::string name;
    mutable std::shared_mutex lock;
    std::map<ResourceName, std::map<ResourceName, ResourceBytes>> entries;
};

ResourceModule::ResourceModule(std::string moduleName) : impl_(std::make_unique<Impl>()) {
    impl_->name = std::move(moduleName);
}

// Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it.
ResourceModule::~ResourceModule() = default;

const std::string& ResourceModule::name() const { return impl_->name; }

void ResourceModule::add(const ResourceName& type, const ResourceName& name, ResourceBytes bytes) {
    // A null pointer would read as "absent" in find(); keep empty resources findable.
    static const std::byte emptyResource{};
    if (bytes.data() == nullptr)
        bytes = ResourceBytes(&emptyResource, 0);
    std::unique_lock guard(impl_->lock);
    impl_->entries[type][name] = bytes;
}

ResourceBytes ResourceModule::find(const ResourceName& type, const ResourceName& name) const {
    std::shared_lock guard(impl_->lock);
    auto t = impl_->entries.find(type);
    if (t == impl_->entries.end())
        return {};
    auto n = t->second.find(name);
    if (n == t->second.end())
        return {};
    // The span is copied under the lock. A later add() for the same key changes the table's span
    // and leaves this copy on the old bytes.
    return n->second;
}

bool ResourceModule::contains(const ResourceName& type, const ResourceName& name) const {
    return find(type, name).data() != nullptr;
}

std::vector<ResourceName> ResourceModule::names(const ResourceName& type) const {
    std::vector<ResourceName> out;
    std::shared_lock guard(impl_->lock);
    auto t = impl_->entries.find(type);
    if (t != impl_->entries.end()) {
        out.reserve(t->second.size());
        for (const auto& [name, bytes] : t->second)
            out.push_back(name);
    }
    return out;
}

std::vector<ResourceName> ResourceModule::types() const {
    std::vector<ResourceName> out;
    std::shared_lock guard(impl_->lock);
    for (const auto& [type, names] : impl_->entries)
        if (!names.empty())
            out.push_back(type);
    return out;
}

ResourceModule& thisModule() {
    // Never destroyed: resources may be looked up from static destructors.
    static ResourceModule* module = new ResourceModule("this");
    return *module;
}

void registerCompiledResources(const CompiledResource* entries, std::size_t count) {
    ResourceModule& module = thisModule();
    for (std::size_t i = 0; i < count; ++i) {
        const CompiledResource& e = entries[i];
        const auto* begin = reinterpret_cast<const std::byte*>(e.begin);
        // The key pointers become ResourceName here, so "#101" would be stored as the number 101.
        // Equal begin and end give an empty resource.
        module.add(e.type, e.name, ResourceBytes(begin, static_cast<std::size_t>(e.end - e.begin)));
    }
}

} // namespace platform
