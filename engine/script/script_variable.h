#pragma once
// The script variables a compilation declares. A processor owns its
// variables through this base; a variable's index is 0x8000 plus its
// position in the processor's list (indices below 0x8000 are built-in
// variables). The kinds of variables and their values derive from it.

namespace BScriptParser {

class VariableBase {
public:
    static constexpr int kFirstUserIndex = 0x8000;

    VariableBase() = default;
    virtual ~VariableBase() = default;
    VariableBase(const VariableBase&) = delete;
    VariableBase& operator=(const VariableBase&) = delete;
};

} // namespace BScriptParser
