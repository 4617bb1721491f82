// The note reader over hand-made note segments: the match by owner and type,
// both alignments, and records whose sizes run past the bytes.
#include "platform/module/elf_notes.h"
#include "platform/module/module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using platform::module::findNoteText;

namespace {

// One note record: the three words, then name and description, each padded.
void addNote(std::vector<std::byte>& out, const std::string& owner, std::uint32_t type, const std::string& text,
             std::size_t align = 4, std::uint32_t nameSize = 0, std::uint32_t descSize = 0)
{
    // Padding counts from the record's start.
    const std::size_t start = out.size();
    const auto pad = [&] {
        while ((out.size() - start) % align != 0)
            out.push_back(std::byte{0});
    };
    const std::uint32_t words[3] = {nameSize ? nameSize : std::uint32_t(owner.size() + 1),
                                    descSize ? descSize : std::uint32_t(text.size()), type};
    const auto* w = reinterpret_cast<const std::byte*>(words);
    out.insert(out.end(), w, w + sizeof words);
    for (char c : owner)
        out.push_back(std::byte(c));
    out.push_back(std::byte{0});
    pad();
    for (char c : text)
        out.push_back(std::byte(c));
    pad();
}

} // namespace

TEST(ElfNotesTest, FindsTheNoteByOwnerAndTypeInEitherAlignment)
{
    for (std::size_t align : {4u, 8u}) {
        std::vector<std::byte> notes;
        addNote(notes, "GNU", 1, "wrong owner", align);
        addNote(notes, "Morvex", 2, "wrong type", align);
        addNote(notes, "Morvex", 1, std::string("1.2.3\0\0\0", 8), align);
        EXPECT_EQ(findNoteText(notes, "Morvex", 1, align), "1.2.3") << align;
        EXPECT_EQ(findNoteText(notes, "Morvex", 3, align), "") << align;
        EXPECT_EQ(findNoteText(notes, "Morve", 1, align), "") << "the owner is matched whole";
    }
    EXPECT_EQ(findNoteText({}, "Morvex", 1, 4), "");
}

TEST(ElfNotesTest, SizesThatRunPastTheBytesEndTheSearch)
{
    struct Case {
        const char* what;
        std::uint32_t nameSize, descSize;
        std::size_t cut; // bytes dropped from the end
    } cases[] = {
        {"a name larger than the segment", 0x7fffffffu, 0, 0},
        {"a description larger than the segment", 0, 0xfffffff0u, 0},
        {"a description cut short", 0, 0, 4},
        {"a header cut short", 0, 0, 20},
    };
    for (const Case& c : cases) {
        std::vector<std::byte> notes;
        addNote(notes, "Morvex", 1, "1.2.3.4", 4, c.nameSize, c.descSize);
        notes.resize(notes.size() - c.cut);
        EXPECT_EQ(findNoteText(notes, "Morvex", 1, 4), "") << c.what;
    }
}

TEST(ElfNotesTest, AClosedModuleHasNoNotes)
{
    platform::module::Module module;
    EXPECT_EQ(module.noteText("GNU", 3), "");
}
