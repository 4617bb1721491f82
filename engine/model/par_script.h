#pragma once
// BParScript: one script slot of an instrument or of the multi: the script's
// title, source and options, and the values of its persistent variables kept
// between a save and the next compile. Chunk 6, versions 80 and 96 (read
// and written in engine/patchio/records/small_records_blocks.cpp): version 96 stores
// the MD5 digest of the script's lock password, version 80 the password.
//
// Threads: control thread; the script processor compiled from it runs on
// the audio thread and reads only `bypass`.

#include "engine/text/bstring.h"
#include "engine/serialisation/serializable.h"

#include <cstdint>
#include <vector>

struct BParScript : SER::BSerializable {
    static constexpr uint16_t kChunkId = 6;
    static constexpr int16_t kVersion = 96;

    BParScript() { reset(); }

    uint16_t chunkId() const override { return kChunkId; }
    uint16_t version() const override { return uint16_t(kVersion); }
    // A script with a password digest is stored with its editor closed.
    void prepareWrite(SER::WriteContext& context) override;
    // Empties the stored variables and moves the password digest to
    // enteredDigest, so that finishRead can compare it with the one read.
    void prepareRead(SER::ReadContext& context) override;
    // Sets justLoaded; turns a version-80 password of two or more characters
    // into its digest; clears `unlocked` when the digest read differs from
    // the entered one; then empties enteredDigest.
    void finishRead(uint16_t storedVersion, SER::ReadContext& context) override;
    void read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void write(QV::GP::Stream& stream, SER::WriteContext& context) override;

    // Releases the texts, empties the byte vector, version 96, editor and
    // apply flags and the bypass cleared, the two option flags set. The
    // stored variables stay as they are.
    void reset()
    {
        title.release();
        sourceText.release();
        description.release();
        textFileName.release();
        passwordDigest.clear();
        storedVersion = kVersion;
        sourceEditorOpen = false;
        editorFlag = false;
        touchedButNotApplied = false;
        bypass = false;
        optionA = true;
        optionB = true;
    }

    BString title;
    BString sourceText;
    // MD5 of the lock password (16 bytes); empty when the script has none.
    std::vector<uint8_t> passwordDigest;
    BString description;
    BString textFileName;
    bool touchedButNotApplied = false;
    bool bypass = false;
    // optionA: the stored variables still wait to be handed to an
    // initialisation (the slot's initialisation is pending); optionB: the
    // running variables have been saved into the block.
    bool optionA = true;
    bool optionB = true;
    bool& initPending() noexcept { return optionA; }
    bool& valuesSaved() noexcept { return optionB; }
    // The persistent variables ("persistent_var_" entries) as stored.
    std::vector<BString> storedVariables;
    bool sourceEditorOpen = false;
    bool editorFlag = false;
    int16_t storedVersion = kVersion;
    // The digest of the password the user entered last (empty: none), the
    // unlock it earned, and the mark a read leaves for the script engine.
    // Run time only.
    std::vector<uint8_t> enteredDigest;
    bool unlocked = false;
    bool justLoaded = false;
    // The plain password of a version-80 record, kept until finishRead.
    BString legacyPassword;
};
