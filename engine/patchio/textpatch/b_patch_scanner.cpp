/*
 * Feeds the flex lexer from a BFile and hands out token texts from a store that setScannerInput
 * resets, so a token's text lasts only until the next input is set.
 */
#include "engine/patchio/textpatch/b_patch_scanner.h"

#include "engine/files/file.h"
#include "engine/patchio/textpatch/b_patch_grammar.hh"
#include "engine/patchio/textpatch/z2_patch_scanner.h"

#include <stdexcept>

BPatchScanner::BPatchScanner() : BPatchGenFlexLexer(nullptr, nullptr), store_(std::make_unique<Z2TextStore>()) {}

BPatchScanner::~BPatchScanner() = default;

void BPatchScanner::setScannerInput(BFile* input)
{
    input_ = input;
    // lastText_ points at a text from the store, so it is cleared together with it.
    store_->reset();
    lastText_ = nullptr;
    resetBase();
    restartInput();
}

int BPatchScanner::yylex() { return 0; }

// Flex's stock handler ends the process; throwing leaves the caller in control.
void BPatchScanner::LexerError(const char* message) { throw std::runtime_error(message); }

int BPatchScanner::LexerInput(char* buffer, int maxSize)
{
    if (!input_ || maxSize <= 0)
        return 0;
    // Returning 0 tells flex the input has ended.
    return int(input_->read(buffer, uint32_t(maxSize)));
}

void BPatchScanner::LexerOutput(const char*, int) {}

int32_t BPatchScanner::finishString(const char*& text)
{
    if (stringTooLong())
        return kOversizedToken;
    text = store_->store(stringData(), stringLength());
    lastText_ = text;
    return BP_STRING;
}

const char* BPatchScanner::storeWord(const char* bytes, std::size_t length)
{
    lastText_ = store_->store(bytes, length);
    return lastText_;
}
