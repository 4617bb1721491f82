#pragma once
// The system scripts of older and converted instruments, written in the
// instrument script language from the program's and its groups' settings:
// the sustain pedal and the beat machine's slice sequencer, the release
// triggers, and the group start criteria with the standard controllers.
// The texts are an output format (tabs, blank lines and continuation lines
// as they stand here).
//
// Threads: any; reads the program only.

#include <string>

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
