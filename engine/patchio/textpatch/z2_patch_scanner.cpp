/*
 * Feeds the generated scanner from a BFile and keeps string tokens as terminated copies in blocks
 * owned by the text store. Blocks are added, not resized, so a stored text keeps its address until
 * the store is reset, which setInput does for each new input.
 */
#include "engine/patchio/textpatch/z2_patch_scanner.h"

#include "engine/files/file.h"
#include "engine/patchio/textpatch/z2_patch_grammar.hh"

#include <cstring>
#include <stdexcept>

const char* Z2TextStore::storeInNewBlock(const char* text, std::size_t length)
{
    // The terminator counts: a text of kBlockBytes - 1 characters still fits a shared block, one
    // more gets its own.
    const std::size_t need = length + 1;
    if (need > kBlockBytes) {
        // A text larger than a block gets a block of its own; the current
        // block stays current for the small texts after it.
        Block block{std::make_unique_for_overwrite<char[]>(need), need};
        std::memcpy(block.bytes.get(), text, length);
        block.bytes[length] = '\0';
        blocks_.push_back(std::move(block));
        return blocks_.back().bytes.get();
    }
    if (!haveCurrent_ || used_ + need > blocks_[current_].size) {
        blocks_.push_back(Block{std::make_unique_for_overwrite<char[]>(kBlockBytes), kBlockBytes});
        // An index, unlike a pointer to the Block, survives growth of the vector.
        current_ = blocks_.size() - 1;
        used_ = 0;
        haveCurrent_ = true;
    }
    char* out = blocks_[current_].bytes.get() + used_;
    std::memcpy(out, text, length);
    out[length] = '\0';
    used_ += need;
    return out;
}

void Z2TextStore::reset() noexcept
{
    blocks_.clear();
    current_ = 0;
    used_ = 0;
    haveCurrent_ = false;
}

Z2PatchScanner::Z2PatchScanner() : Z2PatchGenFlexLexer(nullptr, nullptr) {}

Z2PatchScanner::~Z2PatchScanner() = default;

void Z2PatchScanner::setInput(BFile* input)
{
    input_ = input;
    store_.reset();
    resetBase();
    restartInput();
}

int Z2PatchScanner::yylex() { return 0; }

// Throwing replaces flex's default of exiting the process.
void Z2PatchScanner::LexerError(const char* message) { throw std::runtime_error(message); }

int Z2PatchScanner::LexerInput(char* buffer, int maxSize)
{
    // Zero tells flex that the input has ended.
    if (!input_ || maxSize <= 0)
        return 0;
    return int(input_->read(buffer, uint32_t(maxSize)));
}

void Z2PatchScanner::LexerOutput(const char*, int) {}

int32_t Z2PatchScanner::finishString(const char*& text)
{
    // On this path text is left unset and nothing is stored.
    if (stringTooLong())
        return kOversizedString;
    text = store_.store(stringData(), stringLength());
    return STRING;
}
