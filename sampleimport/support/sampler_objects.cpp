#include "sampleimport/support/sampler_objects.h"

#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/path_helpers.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace morvex {

namespace {

constexpr const char* kSamplerObjectsSource = "sampleimport/SamplerObject";

// The record's six text fields.
constexpr char16_t* CSamplerObject::*kTexts[] = {
    &CSamplerObject::path,           &CSamplerObject::name,           &CSamplerObject::auxText,
    &CSamplerObject::DestProgramPath, &CSamplerObject::DestSamplePath, &CSamplerObject::reference,
};

// A zero-filled malloc block of length + 1 units holding the first `length`
// units of `text`.
char16_t* copyText(const char16_t* text, std::size_t length)
{
    auto* copy = static_cast<char16_t*>(std::calloc(length + 1, sizeof(char16_t)));
    if (!copy)
        throw std::bad_alloc();
    if (length > 0)
        std::memcpy(copy, text, length * sizeof(char16_t));
    return copy;
}

void replaceText(char16_t*& field, const std::u16string& text)
{
    char16_t* copy = DupWStr(text);
    std::free(field);
    field = copy;
}

} // namespace

CSamplerObject& InitSamplerObject(CSamplerObject& record)
{
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.hasContent = 1;
    record.isContainer = 1;
    return record;
}

void ClearSamplerObject(CSamplerObject& record)
{
    for (char16_t* CSamplerObject::*text : kTexts) {
        std::free(record.*text);
        record.*text = nullptr;
    }
}

void CopySamplerObject(CSamplerObject& target, const CSamplerObject& source)
{
    if (&target == &source)
        return;
    // The copies are made before anything of the target is freed, so a
    // failed allocation leaves the target as it was.
    char16_t* copies[std::size(kTexts)] = {};
    try {
        for (std::size_t i = 0; i < std::size(kTexts); ++i)
            copies[i] = DupWStr(source.*kTexts[i]);
    } catch (const std::bad_alloc&) {
        for (char16_t* copy : copies)
            std::free(copy);
        throw;
    }
    ClearSamplerObject(target);
    for (std::size_t i = 0; i < std::size(kTexts); ++i)
        target.*kTexts[i] = copies[i];
    target.part = source.part;
    target.volume = source.volume;
    target.offset = source.offset;
    target.size = source.size;
    target.typeCode = source.typeCode;
    target.spare = source.spare;
    target.translate = source.translate;
    target.hasContent = source.hasContent;
    target.isContainer = source.isContainer;
    target.listFlag = source.listFlag;
}

void DeleteSamplerObject(CSamplerObject* record, int32_t flags)
{
    if (!record)
        return;
    ClearSamplerObject(*record);
    if (flags & 1)
        delete record;
}

SamplerObjectPtr NewSamplerObject()
{
    SamplerObjectPtr record(new CSamplerObject);
    InitSamplerObject(*record);
    return record;
}

char16_t* DupWStr(const char16_t* text)
{
    return text ? copyText(text, std::char_traits<char16_t>::length(text)) : nullptr;
}

char16_t* DupWStr(const std::u16string& text) { return DupWStr(text.c_str()); }

void SetItemNameAndPath(CSamplerObject& item, const std::u16string& name, const std::u16string& path)
{
    replaceText(item.path, path);
    replaceText(item.name, name);
}

void AddFileItem(SamplerObjectList& list, const std::u16string& path, int32_t index)
{
    SamplerObjectPtr item = NewSamplerObject();
    SetItemNameAndPath(*item, GetFileNamePart(StripExtension(path)), path);
    item->typeCode = GetFileTypeCode(path);
    if (index == -1 || list.empty()) {
        list.push_back(std::move(item));
        return;
    }
    if (index < 0 || static_cast<std::size_t>(index) > list.size()) {
        AssertFailed(kSamplerObjectsSource, "AddFileItem", __LINE__);
        list.push_back(std::move(item));
        return;
    }
    list.insert(list.begin() + index, std::move(item));
}

} // namespace morvex
