/*
 * Pairs patch words with the model's constants, one table for each field, so that both text forms
 * accept the same spelling.
 */
#pragma once
// The words both text-patch forms use for a group's source mode and start
// criteria.
//
// Threads: constant data.

#include "engine/model/group_blocks.h"
#include "engine/patchio/textpatch/z2_value_reader.h"

namespace SER {

// A group set to tone_machine, time_machine or time_machine2 also needs prepareGroupForSourceMode,
// which supplies the analysis data.
inline constexpr TextWord kTextSourceModes[] = {
    {"tone_machine", BParSrcMode::kToneMachine},   {"time_machine", BParSrcMode::kTimeMachine},
    {"streaming", BParSrcMode::kStreaming},        {"slice_machine", BParSrcMode::kSliceMachine},
    {"time_machine2", BParSrcMode::kTimeMachine2}, {"sp1200_machine", BParSrcMode::kSp1200Machine},
    {"mpc60_machine", BParSrcMode::kMpc60Machine},
};
inline constexpr TextWord kTextStartModes[] = {
    {"on_key", BParStartCriteria::kOnKey},
    {"on_controller", BParStartCriteria::kOnController},
    {"cycle_round_robin", BParStartCriteria::kCycleRoundRobin},
    {"cycle_random", BParStartCriteria::kCycleRandom},
    {"slice_trigger", BParStartCriteria::kSliceTrigger},
};
// These are BParStartCriteria constants like those in kTextStartModes, so a lookup must be given
// the table of the field it fills.
inline constexpr TextWord kTextStartJoins[] = {
    {"and", BParStartCriteria::kAnd},
    {"and_not", BParStartCriteria::kAndNot},
    {"or", BParStartCriteria::kOr},
};

} // namespace SER
