/*
 * Turns the value lists and header texts of a parsed object into the entry lists that the parser's
 * buildObject takes. Most builders go through typedList, which copies the values into a fresh
 * list, adds the header entries around them and frees the original. The builders differ mainly in
 * whether a missing value list means no object at all or an object with header entries only. Lists
 * cross the interface as raw pointers; several functions hold them in unique_ptr while they
 * allocate and release them only in the final call.
 */
#include "engine/patchio/textpatch/z2_grammar_support.h"

#include "engine/patchio/textpatch/z2_patch_parser.h"
#include "engine/patchio/textpatch/z2_value_reader.h"

#include <cstring>
#include <memory>

// Compares the whole message, so a longer text that merely starts with "syntax error" passes
// unchanged. The result is either a literal or the caller's own pointer, which then lives only as
// long as the caller's text.
const char* z2PatchParserText(const char* text) noexcept
{
    if (std::strcmp(text, "syntax error") == 0)
        return "parse error";
    if (std::strcmp(text, "memory exhausted") == 0)
        return "parser stack overflow";
    return text;
}

namespace {

// Lets buildBus hand over a bus that has no values, still with its name and version.
TextPatchAttributeList* orNew(TextPatchAttributeList* list) { return list ? list : new TextPatchAttributeList; }

void append(TextPatchAttributeList& list, const char* name, const char* value)
{
    list.entries.push_back(TextPatchAttribute{name, value});
}

} // namespace

TextPatchAttributeList* typedList(TextPatchAttributeList* values, int32_t code, const char* type,
                                  const char* version)
{
    // Frees the source list on every way out, including a failed allocation below; its entries are
    // copied, not moved.
    std::unique_ptr<TextPatchAttributeList> owned(values);
    auto list = std::make_unique<TextPatchAttributeList>();
    list->code = code;
    // Leaves room for the optional type and version entries: three values reserve five places, so
    // the appends need no second allocation.
    list->entries.reserve((values ? values->entries.size() : 0) + 2);
    if (type)
        append(*list, "type", type);
    if (values)
        list->entries.insert(list->entries.end(), values->entries.begin(), values->entries.end());
    if (version)
        append(*list, "version", version);
    return list.release();
}

TextPatchAttributeList* indexedItem(const char* index, TextPatchAttributeList* values)
{
    std::unique_ptr<TextPatchAttributeList> owned(values);
    auto list = std::make_unique<TextPatchAttributeList>();
    list->code = SER::parseTextInt(index);
    append(*list, "index", index);
    if (values)
        list->entries.insert(list->entries.end(), values->entries.begin(), values->entries.end());
    return list.release();
}

TextPatchAttributeList* joinLists(TextPatchAttributeList* head, TextPatchAttributeList* tail)
{
    // Without a head the tail itself is the result and must not be deleted. Otherwise the head
    // keeps its own code and the tail's code is lost. The two must be different lists, since the
    // tail is freed on return.
    if (!head)
        return tail;
    std::unique_ptr<TextPatchAttributeList> owned(tail);
    if (tail)
        head->entries.insert(head->entries.end(), tail->entries.begin(), tail->entries.end());
    return head;
}

void freeAttributeLists(TextPatchPointerList* lists) noexcept
{
    if (!lists)
        return;
    // The items are stored as void pointers, so the cast is needed for the list's destructor to
    // run. A null item is harmless to delete.
    for (void* item : lists->items)
        delete static_cast<TextPatchAttributeList*>(item);
    delete lists;
}

void buildSettings(BZ2PatchParser& parser, int32_t kind, TextPatchAttributeList* values)
{
    if (values)
        parser.buildObject(kind, values, nullptr, nullptr, nullptr, nullptr);
}

void buildModule(BZ2PatchParser& parser, int32_t kind, TextPatchAttributeList* values, const char* version)
{
    if (values)
        parser.buildObject(kind, typedList(values, 0, nullptr, version), nullptr, nullptr, nullptr, nullptr);
}

void buildVersioned(BZ2PatchParser& parser, int32_t kind, TextPatchAttributeList* values, const char* version)
{
    // With no values typedList still yields a list, so the object is built from its version entry
    // alone.
    parser.buildObject(kind, typedList(values, 0, nullptr, version), nullptr, nullptr, nullptr, nullptr);
}

void buildIndexed(BZ2PatchParser& parser, int32_t kind, TextPatchAttributeList* values, const char* index,
                  const char* version)
{
    TextPatchAttributeList* list = typedList(values, SER::parseTextInt(index), nullptr, version);
    parser.buildObject(kind, list, nullptr, nullptr, nullptr, nullptr);
}

void buildTyped(BZ2PatchParser& parser, int32_t kind, TextPatchAttributeList* values, TextPatchAttributeList* typed,
                const char* index, const char* version)
{
    // Held here because typedList allocates and may throw; ownership leaves this function only in
    // the buildObject call.
    std::unique_ptr<TextPatchAttributeList> ownedTyped(typed);
    TextPatchAttributeList* list = typedList(values, SER::parseTextInt(index), nullptr, version);
    parser.buildObject(kind, list, ownedTyped.release(), nullptr, nullptr, nullptr);
}

void buildModulator(BZ2PatchParser& parser, int32_t kind, TextPatchAttributeList* values,
                    TextPatchAttributeList* typed, TextPatchPointerList* targets, const char* index,
                    const char* version)
{
    std::unique_ptr<TextPatchAttributeList> ownedTyped(typed);
    // Needs its own deleter: deleting the vector alone would leak the lists its items point to.
    std::unique_ptr<TextPatchPointerList, void (*)(TextPatchPointerList*)> ownedTargets(targets, freeAttributeLists);
    TextPatchAttributeList* list = typedList(values, SER::parseTextInt(index), nullptr, version);
    parser.buildObject(kind, list, ownedTyped.release(), nullptr, nullptr, ownedTargets.release());
}

void buildBus(BZ2PatchParser& parser, TextPatchAttributeList* values, const char* name, const char* version)
{
    std::unique_ptr<TextPatchAttributeList> list(orNew(values));
    // The index comes from parser state and not from an argument, so currentOutput must be set
    // before this call.
    list->code = parser.currentOutput;
    append(*list, "name", name);
    append(*list, "version", version);
    parser.buildObject(Z2Object::kOutputBus, list.release(), nullptr, nullptr, nullptr, nullptr);
}
