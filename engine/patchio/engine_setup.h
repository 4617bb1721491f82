#pragma once
// What the engine does after a load (BEngine::finishLoad, engine.h) that
// other code asks for on its own: the icon file of a library instrument.
//
// Threads: control thread.

#include "engine/paths/path.h"

class BProgram;

// The icon of an instrument of a content library (library id 1 .. 20479):
// "InstIcon.tga", then "InstIcon.png", in the folder "Info" inside the
// library's "_info.zqx" container, then the same two in the "Info" folder of
// the library's own folder. The empty path for an instrument of no library,
// of an unregistered one, or without any of the four files.
BPath findInstrumentIcon(const BProgram& program);
