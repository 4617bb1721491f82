#pragma once
// The parameter descriptor table: one constant record per described
// parameter tag 0..363, telling the parameter's label and unit, the mappers
// between its physical and normalised value (par_value_mappers.h), its
// formatter and parser (par_value_formatters.h), whether its normalised
// range is bipolar, the modulation destination it feeds and its default.
//
// Tags are numbered in blocks, one per module kind; 108 records are empty
// (every field zero) and tag 362 carries only its label, unit and bipolar
// flag. A record is in use exactly when its toNormalised entry is set, and
// then all four functions are set. New modules and groups take their
// parameters' defaults from here.
//
// Static data of the program: never built or freed at run time; every
// thread may read it. Only the defaults change, at start-up, before any
// engine exists (SetParameterDefault).

#include "engine/parameters/par_value_formatters.h"
#include "engine/parameters/par_value_mappers.h"

#include <array>
#include <cstdint>

// A parameter tag: 0..363 described tags, 364..547 raw tags without a
// descriptor, 551..5676 the script-control tags.
using BParTag = int32_t;

constexpr BParTag kParDescriptorCount = 364;

struct BParDescriptor {
    // Short label shown next to a control; null in empty records.
    const char* label;
    BParMapper toNormalised;
    BParMapper toPhysical;
    // Writes the display text of a physical value, without the unit, into a
    // buffer of kParTextSize bytes.
    BParFormatter formatter;
    // Reads a physical value from typed text.
    BParParser parser;
    // Shown after the value, UTF-8 ("" for none); null in empty records.
    const char* unit;
    // 1: the normalised range is -1..1 with 0 at the centre; 0: 0..1.
    uint8_t bipolar;
    // Modulation destination id (modulation_destinations.h); 0 for none.
    int32_t destination;
    // In physical units; where both mappers are the identity it is also the
    // normalised value.
    float defaultValue;

    bool hasConversions() const noexcept { return toNormalised != nullptr; }
};

static_assert(sizeof(BParDescriptor) == 64, "the descriptor record keeps its 64-byte layout");

// Indexed by tag, 0..363: callers check the range first.
extern std::array<BParDescriptor, kParDescriptorCount> BParDescriptorTable;

// The label of the descriptor of `tag` (1 .. 363); "unknown" for any other
// tag and for a descriptor without a label.
const char* parameterTagName(BParTag tag) noexcept;

// The record of a tag with conversions; null outside 0..363, for empty
// records and for tag 362.
const BParDescriptor* describedParameter(BParTag tag) noexcept;

// The label of a tag from 0 to 359; null for any other tag and for records
// without a label. The browser's parameter lists name parameters with it.
const char* getParameterLabel(BParTag tag) noexcept;

// The control position (0..1) a control resets to: the position of
// toNormalised(default), (n + 1) / 2 for a bipolar tag. 0 for a tag without
// conversions.
float parameterResetPosition(BParTag tag) noexcept;

// The parameter name of a described tag as stored in files (the name map's
// main entry, parameter_name_maps.h); null for tags without one.
const char* describedParameterName(BParTag tag) noexcept;
