#pragma once
// What the main window's panels ask of the engine, in one place: the panels
// call these operations and never the engine directly, so that a test can
// put a recording double in the real operations' place. Each panel holds
// the real operations over the engine it is bound to until it is given
// others (setEngineOps).
//
// Threads: GUI thread.

#include <cstdint>
#include <functional>
#include <string>

class BEngine;

class MainWindowEngineOps {
public:
    virtual ~MainWindowEngineOps() = default;
    // The engine's status line when it changed since the last take (taking
    // it clears the change); false with `text` untouched otherwise.
    virtual bool takeStatusMessage(std::string& text) = 0;

    // --- The rack ----------------------------------------------------------------
    // The instrument open for editing (slot x 128 + program), -1 for none.
    virtual int32_t editedInstrument() = 0;
    // The selected rack slot, -1 for none.
    virtual int32_t selectedSlot() = 0;
    // The rack's current slot, the one selectSlotStep moves.
    virtual int32_t currentSlot() = 0;
    // What slot 0 .. 63 holds (0 nothing, 1 an instrument, 2 a bank) and
    // its name (the bank's, or the instrument's).
    virtual int32_t slotKind(int32_t slot, std::string& name) = 0;
    // The instrument's name at an address; false when there is none.
    virtual bool instrumentName(int32_t address, std::string& name) = 0;
    // The name of the slot's first instrument (a bank's first program);
    // false for an empty slot.
    virtual bool slotProgramName(int32_t slot, std::string& name) = 0;
    // A default instrument in the first free slot (its address) and an
    // empty bank (its slot); -1 when the rack is full.
    virtual int32_t newInstrument() = 0;
    virtual int32_t newBank() = 0;
    // Empties the rack.
    virtual void clearRack() = 0;
    // Selects the next (1) or previous (-1) slot that holds something,
    // wrapping over the 64 slots; slot 0 when the rack is empty. With 0 the
    // selection stays where it is and is made valid.
    virtual void selectSlotStep(int32_t direction) = 0;
    // Stops every voice and starts every script again.
    virtual void restart() = 0;
    // Over the whole rack: the played marks cleared; the sample pool
    // brought up to date (2), every sample purged (4) or reloaded (5).
    virtual void resetPlayedMarks() = 0;
    virtual void purgeSamples(int32_t mode) = 0;

    // --- The meters -----------------------------------------------------------------
    virtual int32_t activeVoices() = 0;
    // Bytes of sample audio in memory (recounted when the samples changed).
    virtual int64_t sampleMemory() = 0;
    // Percent.
    virtual float processingLoad() = 0;
    // A fraction of the streaming deadline.
    virtual float streamingLoad() = 0;
    // The overload flags, cleared by the read.
    virtual bool takeProcessingOverload() = 0;
    virtual bool takeStreamingOverload() = 0;

    // --- The master values ----------------------------------------------------------
    // Each setter writes the engine's copy and the default the next multi
    // starts from (the preferences).
    // Beats per minute.
    virtual float tempo() = 0;
    virtual void setTempo(float bpm) = 0;
    // A frequency factor, 1 = A at 440 Hz.
    virtual float masterTune() = 0;
    virtual void setMasterTune(float factor) = 0;
    // A linear gain.
    virtual float masterVolume() = 0;
    virtual void setMasterVolume(float gain) = 0;
    // True when the master volume or tune changed by other hands (a script,
    // automation) since the engine's last flag roll.
    virtual bool masterValuesChanged() = 0;
    // The metronome and the reference tone: on or off (the switch waits for
    // the engine), and their gains, which a sounding one takes at once.
    virtual bool metronomeOn() = 0;
    virtual void setMetronome(bool on) = 0;
    virtual void setMetronomeVolume(float gain) = 0;
    virtual bool referenceToneOn() = 0;
    virtual void setReferenceTone(bool on) = 0;
    virtual void setReferenceToneVolume(float gain) = 0;
    // True while a metronome beat is to be shown; each read counts one
    // tick of it off.
    virtual bool takeBeatBlink() = 0;
    // Following an external MIDI clock instead of the own tempo.
    virtual bool externalSync() = 0;
    virtual void setExternalSync(bool on) = 0;
    // Whether an external clock arrives (while following one).
    virtual bool externalClockPresent() = 0;
    // The own transport: whether it runs; started, or stopped and with
    // `rewind` returned to the start. Ignored while following an external
    // clock.
    virtual bool transportRunning() = 0;
    virtual void transportCommand(bool start, bool rewind) = 0;

    // --- The on-screen keyboard -----------------------------------------------------
    // The first program number slot 0 .. 63 lists; -1 when it lists none.
    virtual int32_t firstProgram(int32_t slot) = 0;
    // Whether the slot is silenced: muted, or another slot soloed and not
    // this one.
    virtual bool slotSilenced(int32_t slot) = 0;
    // Per note 0 .. 127 of the slot's current program (a bank's selected
    // one): above 0 while the note is held. In the keyboard description's
    // pressed mode 0 that is the engine's keyboard table (a key the engine
    // marked released is not held), in mode 1 the states its script set.
    // All 0 for an empty slot.
    virtual void heldNotes(int32_t slot, int32_t (&held)[128]) = 0;
    // The colour code of each note as the keyboard shows it (the default
    // codes 20 and 19 read 1 and 13); all 0 for an empty slot.
    virtual void keyColours(int32_t slot, uint8_t (&colours)[128]) = 0;
    // The note's key name (possibly empty) and, when the note lies in one of
    // the description's key ranges, that range's name (answering true).
    virtual bool keyTexts(int32_t slot, int32_t note, std::string& name, std::string& range) = 0;
    // The modulation wheel (0 .. 1) and pitch bend (-1 .. 1) of the slot's
    // MIDI channel.
    virtual void controllerValues(int32_t slot, float& modulation, float& bend) = 0;
    // Queues a keyboard event for the audio thread: code 0 .. 127 a note
    // (a positive value a note-on with that velocity, a negative one a
    // note-off), 128 pitch bend (-8191 .. 8191), 129 the modulation wheel
    // (0 .. 127). With `direct` it goes to the instrument at `address`
    // alone, else to whatever listens on that slot's MIDI channel. False
    // when the engine's table was full and the event was dropped.
    virtual bool queueGuiMidiEvent(int32_t address, int32_t code, int32_t value, bool direct) = 0;
};

// The operations on a real engine, found afresh on every call (null: every
// operation does nothing and answers as for an idle engine).
class EngineMainWindowOps final : public MainWindowEngineOps {
public:
    explicit EngineMainWindowOps(std::function<BEngine*()> engine) : engine_(std::move(engine)) {}
    bool takeStatusMessage(std::string& text) override;
    int32_t editedInstrument() override;
    int32_t selectedSlot() override;
    int32_t currentSlot() override;
    int32_t slotKind(int32_t slot, std::string& name) override;
    bool instrumentName(int32_t address, std::string& name) override;
    bool slotProgramName(int32_t slot, std::string& name) override;
    int32_t newInstrument() override;
    int32_t newBank() override;
    void clearRack() override;
    void selectSlotStep(int32_t direction) override;
    void restart() override;
    void resetPlayedMarks() override;
    void purgeSamples(int32_t mode) override;
    int32_t activeVoices() override;
    int64_t sampleMemory() override;
    float processingLoad() override;
    float streamingLoad() override;
    bool takeProcessingOverload() override;
    bool takeStreamingOverload() override;
    float tempo() override;
    void setTempo(float bpm) override;
    float masterTune() override;
    void setMasterTune(float factor) override;
    float masterVolume() override;
    void setMasterVolume(float gain) override;
    bool masterValuesChanged() override;
    bool metronomeOn() override;
    void setMetronome(bool on) override;
    void setMetronomeVolume(float gain) override;
    bool referenceToneOn() override;
    void setReferenceTone(bool on) override;
    void setReferenceToneVolume(float gain) override;
    bool takeBeatBlink() override;
    bool externalSync() override;
    void setExternalSync(bool on) override;
    bool externalClockPresent() override;
    bool transportRunning() override;
    void transportCommand(bool start, bool rewind) override;

    int32_t firstProgram(int32_t slot) override;
    bool slotSilenced(int32_t slot) override;
    void heldNotes(int32_t slot, int32_t (&held)[128]) override;
    void keyColours(int32_t slot, uint8_t (&colours)[128]) override;
    bool keyTexts(int32_t slot, int32_t note, std::string& name, std::string& range) override;
    void controllerValues(int32_t slot, float& modulation, float& bend) override;
    bool queueGuiMidiEvent(int32_t address, int32_t code, int32_t value, bool direct) override;

private:
    BEngine* engine() const { return engine_ ? engine_() : nullptr; }
    std::function<BEngine*()> engine_;
};
