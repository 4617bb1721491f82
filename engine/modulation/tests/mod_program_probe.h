#pragma once
// Target programs for tests, built node by node instead of compiled from
// text: a script gets the program and makes its handlers.

#include "engine/modlang/mod_program.h"
#include "engine/modulation/cont_mod.h"

#include <functional>
#include <memory>
#include <string_view>
#include <utility>

namespace modtest {

using Script = std::function<void(ModProgram&)>;

class ScriptedCompiler : public ModProgramCompiler {
public:
    Script actions;
    void compile(ModProgram& program, std::string_view) override { actions(program); }
};

// Gives the target a program whose handlers `script` makes; answers it.
inline ModProgram& giveProgram(BContModTarget& target, const Script& script)
{
    auto holder = std::make_unique<BContModProgram>();
    ScriptedCompiler compiler;
    compiler.actions = script;
    holder->program.setCompiler(&compiler);
    holder->program.compile("m");
    holder->program.setCompiler(nullptr);
    ModProgram& program = holder->program;
    target.adoptProgram(std::move(holder));
    return program;
}

// $out := $in + $signal × $intensity, the additive target.
inline void addScaledSignal(ModProgram& p)
{
    p.setBlock(p.makeAssign(ModProgram::kOut,
                            p.makeBinary(p.makeRegisterRead(ModProgram::kIn),
                                         p.makeBinary(p.makeRegisterRead(ModProgram::kSignal),
                                                      p.makeRegisterRead(ModProgram::kIntensity), '*'),
                                         '+')),
               'm');
}

} // namespace modtest
