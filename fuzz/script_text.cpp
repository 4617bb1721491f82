// The script scanner over the input as a script text (cut at its first NUL
// byte, as a stored text would be), scanned to the end with every text freed
// as the parser frees it; then each name it handed out, and the input
// itself, looked up by the symbol-id scanner.

#include "engine/script/script_scanner.h"
#include "engine/script/symbol_id_scanner.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static MIDIScanner scanner;
    static ScriptSymbolIDScanner symbols;
    const std::string text(reinterpret_cast<const char*>(data), size);
    scanner.setSource(text.c_str());
    std::vector<std::string> names;
    ScriptTokenValue value{};
    for (size_t tokens = 0; tokens <= size + 1; ++tokens) {
        const int32_t code = scanner.scan(&value);
        if (code == kTokenEnd)
            break;
        if (code == kTokenStringLit)
            delete[] value.text;
        else if (isScriptNameToken(code))
            names.emplace_back(value.text);
    }
    scanner.freeNames();
    for (const std::string& name : names)
        findBuiltInSymbolId(symbols, name.c_str());
    findBuiltInSymbolId(symbols, text.c_str());
    return 0;
}
