#pragma once
// The group editor's and the bank table's engine services: voice groups
// stored whole, the note capture of "select by MIDI" and the lookup of a
// played note's group, and moving a program inside a bank.
//
// Threads: GUI thread (the stores take the slot lock).

#include <cstdint>

class BEngine;
struct BVoiceLimit;

// Stores voice group `number` (1 .. 128) of the instrument whole, under the
// slot lock; nothing for a missing instrument or a number outside.
void setVoiceGroup(BEngine& engine, int32_t address, int32_t number, const BVoiceLimit& limit);
// Arms the capture of the next `notes` note-ons the instrument receives
// (none captured, no last note).
void armSelectByMidi(BEngine& engine, int32_t address, int32_t notes) noexcept;
// The note captured since the arming: false when none was (or no
// instrument).
bool capturedNote(const BEngine& engine, int32_t address, int32_t& key, int32_t& velocity) noexcept;
// The group of the first zone (zone-list order) whose key and velocity
// ranges hold the note; -1 when none does or the instrument is missing.
int32_t findGroupForNote(const BEngine& engine, int32_t address, int32_t key, int32_t velocity) noexcept;
// Moves the program at place `from` of bank slot `slot` to place `to` (both
// 0 .. 127) with its number and undo history; onto a taken place the two
// trade (BEngine::swapBankPrograms). Nothing for equal places.
void moveProgramInBank(BEngine& engine, int32_t slot, int32_t from, int32_t to);
