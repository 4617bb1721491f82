#pragma once
// What the engine keeps for its user interface: the rack's selection and
// page, the flags the engine raises for the form manager's tick, the status
// text and the per-instrument editor facts the window layout reads. (Notes the
// user interface plays go through the engine's on-screen event table.)
//
// Threads: the flags from any thread (atomics); everything else on the GUI
// thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>

class BEngineGuiState {
public:
    static constexpr int32_t kSlots = 64;
    static constexpr int32_t kPages = 4;
    static constexpr int32_t kSlotsPerPage = 16;

    // One instrument's editor facts (by address): its list of panel widths
    // is the instrument's own (BProgram::panelWidths); the index of the one
    // in use (negative: none), the mark byte the rack-changed pass sets, and
    // the editor's current entry (negative: none) with its flag.
    struct Instrument {
        int16_t widthIndex = -1;
        uint8_t mark = 0;
        int32_t currentEntry = -1;
        bool currentEntryFlag = false;
    };

    // --- Selection -------------------------------------------------------------
    int32_t selectedAddress = -1; // -1 none
    int32_t selectedSlot = -1;    // -1 none
    int32_t currentPage = 0;      // 0 .. 3
    int32_t currentSlot = 0;
    // Selecting another address clears the editor's selection facts of the
    // one left (its current entry).
    void selectInstrument(int32_t address);

    // The output section's insert slot the user selected, (strip << 8) |
    // slot, negative for none, and whether its editor is open.
    int32_t selectedOutputInsert = -1;
    bool outputInsertEditorOpen = false;
    // Raised when the output strips changed under the output section (a
    // preset, a reset); its strips take it on their tick.
    std::atomic<bool> outputLayoutChanged{false};

    // Per slot: the flag the view modes clear and the rack-changed pass
    // reads.
    std::array<bool, kSlots> slotFlags{};

    // --- Flags for the tick ------------------------------------------------------
    std::atomic<bool> rackChanged{false};
    // A slot was selected away from the rack (from the instrument
    // navigator): the rack's list of its page scrolls its row into view.
    std::atomic<bool> scrollToSelected{false};
    std::atomic<bool> sampleRateChanged{false};
    // The file the info bar describes; -1 none.
    std::atomic<int32_t> infoBarItem{-1};
    std::atomic<uint8_t> housekeepingFlags{0};

    // --- Instruments ------------------------------------------------------------------
    Instrument& instrument(int32_t address) { return instruments_[address]; }
    const Instrument* findInstrument(int32_t address) const;

    // --- Housekeeping ------------------------------------------------------------------
    // The GUI-side chores the tick runs after the toolkit's own: the per-key
    // markers (two tables of 128) are cleared.
    void runHousekeeping() noexcept;
    std::array<uint8_t, 128> keyMarkers{};
    std::array<uint8_t, 128> keyMarkersHeld{};

private:
    std::map<int32_t, Instrument> instruments_;
};
