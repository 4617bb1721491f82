#pragma once
// The library's side of CSamplerObject (abi/session_records.h): making,
// copying and freeing records, the owning lists in which listings and
// conversions collect them, and the result-list file item.
//
// A record made here owns its six texts: each is a zero-terminated malloc
// block (the C heap, so that every part of the library can free any text
// with free()). A record made singly (NewSamplerObject) is owned through a
// SamplerObjectPtr, which frees it and its texts with DeleteSamplerObject.
// Records handed to the program are copies (the session's hand-over); no
// list here ever reaches the program.
//
// Allocation failure throws std::bad_alloc; nothing else throws.
//
// Threads: a record and a list are used by one thread at a time.

#include "sampleimport/abi/session_records.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace morvex {

using super_private_interface_to_sample_import_lib::CSamplerObject;

// Sets every byte of the record to 0 except hasContent and isContainer,
// which become 1: null texts, zero numbers, translate 0, listFlag 0. The
// old texts are not freed (the record is taken as raw storage). Returns it.
CSamplerObject& InitSamplerObject(CSamplerObject& record);
// Frees the six texts and sets them to null; numbers and flags stay.
void ClearSamplerObject(CSamplerObject& record);
inline void FreeSamplerObject(CSamplerObject& record) { ClearSamplerObject(record); }
// Frees `target`'s texts, then gives it its own copies of `source`'s six
// texts (null stays null) and copies the six numbers, translate,
// hasContent, isContainer and listFlag. Copying a record onto itself
// changes nothing.
void CopySamplerObject(CSamplerObject& target, const CSamplerObject& source);
// Frees the record's texts and, with bit 0 of `flags`, the record itself,
// which must then come from NewSamplerObject. Null does nothing.
void DeleteSamplerObject(CSamplerObject* record, int32_t flags);

struct SamplerObjectDeleter {
    void operator()(CSamplerObject* record) const noexcept { DeleteSamplerObject(record, 1); }
};
using SamplerObjectPtr = std::unique_ptr<CSamplerObject, SamplerObjectDeleter>;
// A listing's or conversion's result: records in the order they were made,
// each freed with its texts when the list goes.
using SamplerObjectList = std::vector<SamplerObjectPtr>;

// A new record, initialised.
SamplerObjectPtr NewSamplerObject();

// A malloc copy of a zero-terminated text, terminator included; null gives
// null.
char16_t* DupWStr(const char16_t* text);
// The same for a text up to its first zero unit.
char16_t* DupWStr(const std::u16string& text);

// Stores malloc copies of the path and then the name (each zero-filled and
// one unit longer than its text up to its first zero unit) in the record's
// path and name, freeing the texts they replace.
void SetItemNameAndPath(CSamplerObject& item, const std::u16string& name, const std::u16string& path);

// Makes a record for the file at `path` (name: the file name without its
// extension; typeCode: GetFileTypeCode, 0 when unknown) and inserts it at
// `index`, or appends it when the index is -1 or the list is empty. Any
// other index outside the list is reported to AssertFailed and appends.
void AddFileItem(SamplerObjectList& list, const std::u16string& path, int32_t index);

} // namespace morvex
