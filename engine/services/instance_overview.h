#pragma once
// The "Instance Overview:" text of the browser's engine view: the figures of
// every engine of the process, as BEngine::collectInstanceStatistics gives
// them.
//
// Threads: any (it only formats).

#include "engine/model/engine.h"

#include <string>
#include <vector>

// Five lines per engine, numbered from 1 ("#01: CPU: ..."), each engine's
// block ending with an empty line, then the "Total:" heading.
std::string formatInstanceOverview(const std::vector<BEngineStatistics>& engines);
