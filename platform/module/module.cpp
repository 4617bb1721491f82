#include "platform/module/module.h"

#include "platform/module/elf_notes.h"

#include <dlfcn.h>
#include <link.h>

#include <cstddef>
#include <cstring>
#include <span>

#include <utility>

namespace platform::module {

Module::~Module() { close(); }

Module::Module(Module&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_))
{
}

Module& Module::operator=(Module&& other) noexcept
{
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool Module::open(const std::string& pathOrName)
{
    close();
    error_.clear();
    if (pathOrName.empty()) {
        error_ = "no module named";
        return false;
    }
    handle_ = ::dlopen(pathOrName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = ::dlerror();
        error_ = why != nullptr ? why : "the module could not be loaded";
        return false;
    }
    return true;
}

void Module::close() noexcept
{
    if (handle_ != nullptr) {
        ::dlclose(handle_);
        handle_ = nullptr;
    }
}

void* Module::symbol(const char* name) const noexcept
{
    if (handle_ == nullptr || name == nullptr)
        return nullptr;
    return ::dlsym(handle_, name);
}

namespace {

struct NoteSearch {
    const link_map* object;
    std::string_view owner;
    std::uint32_t type;
    std::string text;
};

int searchObjectNotes(dl_phdr_info* info, std::size_t, void* data)
{
    auto& search = *static_cast<NoteSearch*>(data);
    // The object the handle names: same load address and same file name.
    if (info->dlpi_addr != search.object->l_addr || info->dlpi_name == nullptr
        || search.object->l_name == nullptr || std::strcmp(info->dlpi_name, search.object->l_name) != 0)
        return 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_NOTE)
            continue;
        const auto* begin = reinterpret_cast<const std::byte*>(info->dlpi_addr + segment.p_vaddr);
        search.text = findNoteText({begin, std::size_t(segment.p_memsz)}, search.owner, search.type,
                                   std::size_t(segment.p_align));
        if (!search.text.empty())
            break;
    }
    return 1;
}

} // namespace

std::string Module::noteText(std::string_view owner, std::uint32_t type) const
{
    if (handle_ == nullptr)
        return std::string();
    link_map* object = nullptr;
    if (::dlinfo(handle_, RTLD_DI_LINKMAP, &object) != 0 || object == nullptr)
        return std::string();
    NoteSearch search{object, owner, type, std::string()};
    ::dl_iterate_phdr(searchObjectNotes, &search);
    return search.text;
}

} // namespace platform::module
