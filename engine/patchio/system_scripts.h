#pragma once
// The system scripts of older and converted instruments, written in the
// instrument script language from the program's and its groups' settings:
// the sustain pedal and the beat machine's slice sequencer, the release
// triggers, and the group start criteria with the standard controllers.
// The texts are an output format (tabs, blank lines and continuation lines
// as they stand here).
//
// Threads: the text generator any, reading the program only; the slot
// forms the control thread, under the instrument's slot lock or the engine
// lock when the instrument's scripts may run.

#include <cstdint>
#include <string>

class BEngine;
class BProgram;

struct SystemScriptTexts {
    // Pedal, slice sequencer and transposition.
    std::string pedal;
    std::string releaseTrigger;
    // Release-trigger routing, key select, start criteria, standard
    // controllers.
    std::string groupStart;
};

SystemScriptTexts generateSystemScripts(const BProgram& program);

// The three texts for the instrument's system-script slots
// (BProgram::systemScriptSlot: pedal, release trigger, group start).
// Normal mode: the slots take the texts and the answer is false. Check
// mode: the texts are generated aside and compared with the slots; true as
// soon as one differs, and no slot text changes. Either way every slot's
// initPending flag is set, so that the next script slot refresh compiles it.
bool generateSystemScripts(BProgram& program, bool checkMode);
// The same for the instrument at `address` of the engine's rack; false
// without one.
bool generateSystemScripts(BEngine& engine, int32_t address, bool checkMode);
