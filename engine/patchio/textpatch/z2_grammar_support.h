#pragma once
// The grammar's list work (gen/z2_patch.y): composing an object's entry
// lists from the value lists and header attributes it parsed, and handing
// them to the builder. Each function takes ownership of the lists it is
// given; the texts belong to the scanner's store.

#include "engine/serialisation/engine_helpers.h"

#include <cstdint>

class BZ2PatchParser;

// The driver's messages in the reader's words: "parse error" and "parser
// stack overflow"; other texts unchanged.
const char* z2PatchParserText(const char* text) noexcept;

// A new list: a "type" entry first when `type` is given, the values, then a
// "version" entry when `version` is given; the list's code is `code`.
TextPatchAttributeList* typedList(TextPatchAttributeList* values, int32_t code, const char* type,
                                  const char* version);
// A new list that starts with an "index" entry, then the values; its code is
// the index.
TextPatchAttributeList* indexedItem(const char* index, TextPatchAttributeList* values);
// The entries of `tail` appended to `head` (either may be null); `tail` is
// deleted.
TextPatchAttributeList* joinLists(TextPatchAttributeList* head, TextPatchAttributeList* tail);
// Deletes every list of the vector and the vector.
void freeAttributeLists(TextPatchPointerList* lists) noexcept;

// Hands `values` as object `kind` when there are values (empty forms apply
// nothing).
void buildSettings(BZ2PatchParser& parser, int32_t kind, TextPatchAttributeList* values);
// A simple module (play position, loop offset, source mode): only with
// values, the version last.
void buildModule(BZ2PatchParser& parser, int32_t kind, TextPatchAttributeList* values, const char* version);
// An object with a version header: always handed, the version last.
void buildVersioned(BZ2PatchParser& parser, int32_t kind, TextPatchAttributeList* values, const char* version);
// An indexed object: always handed, the list's code the index, the version
// last.
void buildIndexed(BZ2PatchParser& parser, int32_t kind, TextPatchAttributeList* values, const char* index,
                  const char* version);
// An effect: its own list as an indexed object's, and its kind's typed list.
void buildTyped(BZ2PatchParser& parser, int32_t kind, TextPatchAttributeList* values, TextPatchAttributeList* typed,
                const char* index, const char* version);
// A modulator: as an effect, with its targets' lists.
void buildModulator(BZ2PatchParser& parser, int32_t kind, TextPatchAttributeList* values,
                    TextPatchAttributeList* typed, TextPatchPointerList* targets, const char* index,
                    const char* version);
// An output bus: its values, then "name" and "version"; the list's code is
// the bus index the element set.
void buildBus(BZ2PatchParser& parser, TextPatchAttributeList* values, const char* name, const char* version);
