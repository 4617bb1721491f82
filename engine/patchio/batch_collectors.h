#pragma once
// The batch re-save's use of its collectors (the classes are in
// engine/patchio/patch_saver.h, their operations in batch_collectors.cpp).

#include "engine/paths/path.h"

#include <cstdint>

namespace BatchCollect {
class BatchCollector;
}

// Saves rack slot `slot` with its samples to targetPath as a batch save
// whose sample targets are the collector's destinations (each gathered
// path to the destination at its place): the answer of
// BEngine::savePatchFile.
int32_t saveKeepingStructure(BatchCollect::BatchCollector& collector, int32_t slot, const BPath& targetPath,
                             bool compressSamples);
