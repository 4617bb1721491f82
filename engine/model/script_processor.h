#pragma once
// The object model reaches a script slot's processor through this header;
// the class belongs to the script language.
#include "engine/script/script_processor.h"
