#pragma once
// BParScript: one script slot of an instrument or of the multi: the script's
// title, source and options, and the values of its persistent variables kept
// between a save and the next compile. Chunk 6, version 96; the stored
// payload belongs to the instrument files.
//
// Threads: control thread; the script processor compiled from it runs on
// the audio thread and reads only `bypass`.

#include "engine/base/bstring.h"

#include <cstdint>
#include <vector>

struct BParScript {
    static constexpr uint16_t kChunkId = 6;
    static constexpr int16_t kVersion = 96;

    BParScript() { reset(); }

    // Releases the texts, empties the byte vector, version 96, editor and
    // apply flags and the bypass cleared, the two option flags set. The
    // stored variables stay as they are.
    void reset()
    {
        title.release();
        sourceText.release();
        description.release();
        textFileName.release();
        compiled.clear();
        version = kVersion;
        sourceEditorOpen = false;
        editorFlag = false;
        touchedButNotApplied = false;
        bypass = false;
        optionA = true;
        optionB = true;
    }

    BString title;
    BString sourceText;
    std::vector<uint8_t> compiled;
    BString description;
    BString textFileName;
    bool touchedButNotApplied = false;
    bool bypass = false;
    bool optionA = true;
    bool optionB = true;
    // The persistent variables ("persistent_var_" entries) as stored.
    std::vector<BString> storedVariables;
    bool sourceEditorOpen = false;
    bool editorFlag = false;
    int16_t version = kVersion;
};
