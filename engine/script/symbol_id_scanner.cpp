#include "engine/script/symbol_id_scanner.h"

#include <algorithm>
#include <cstring>
#include <exception>

ScriptSymbolIDScanner::ScriptSymbolIDScanner() = default;

ScriptSymbolIDScanner::~ScriptSymbolIDScanner() = default;

void ScriptSymbolIDScanner::LexerError(const char* message)
{
    throw ScriptScannerError(message ? message : "symbol-id scanner failure");
}

void ScriptSymbolIDScanner::LexerOutput(const char*, int)
{
    // Names never hold a line feed; should one come, it goes nowhere.
}

int ScriptSymbolIDScanner::LexerInput(char* buffer, int maxSize)
{
    const int32_t count = std::max(0, std::min(maxSize, length_ - readPosition_));
    std::memcpy(buffer, text_ + readPosition_, size_t(count));
    readPosition_ += count;
    return count;
}

int32_t findBuiltInSymbolId(ScriptSymbolIDScanner& scanner, const char* name) noexcept
{
    // An empty text would compare equal to the empty token text of the end
    // of input, which is id 0.
    if (!name || !*name)
        return -1;
    const size_t length = std::strlen(name);
    if (length > size_t(INT32_MAX))
        return -1;
    scanner.text_ = name;
    scanner.length_ = int32_t(length);
    scanner.readPosition_ = 0;
    try {
        scanner.yyrestart(static_cast<std::istream*>(nullptr));
        const int32_t id = scanner.yylex();
        return std::strcmp(scanner.YYText(), name) == 0 ? id : -1;
    } catch (const std::exception&) {
        // The generated part reports a buffer it cannot allocate through
        // LexerError, which throws: no name is built in then.
        return -1;
    }
}
