#include "sound/qvsound/sound_taxonomy.h"

#include <array>
#include <map>
#include <mutex>
#include <set>

namespace QV::SOUND {

namespace {

struct TypeEntry {
    std::string type;
    std::vector<std::string> subTypes;
};

struct Vocabulary {
    std::vector<TypeEntry> types;
    std::vector<std::string> modes;
};

Vocabulary instrumentVocabulary()
{
    Vocabulary v;
    v.types = {
        { "Piano/Keys",
            { "Grand Piano", "Upright Piano", "Electric Piano", "Clavinet", "Harpsichord", "Digital Piano",
                "Other Piano/Keys" } },
        { "Organ",
            { "Electric Organ", "Digital Organ", "Pipe Organ", "Reed Organ", "Accordion", "Other Organ" } },
        { "Synth Lead",
            { "Classic Mono Lead", "Classic Poly Lead", "Sync Lead", "Huge Lead", "Dirty Lead", "Vox Lead",
                "Soft Lead", "Other Lead" } },
        { "Synth Pad",
            { "Basic Pad", "Airy Pad", "Chime Pad", "Chord Pad", "Bright Pad", "Deep Pad", "Dirty Pad",
                "Layered Pad", "Evolving Pad", "Other Pad" } },
        { "Synth Misc",
            { "Classic Synth", "FX Synth", "Melodic Sequences", "Other Sequences", "Sweeps & Swells",
                "Stabs & Hits", "Percussive Synth" } },
        { "Guitar",
            { "Clean E-Guitar", "Distorted E-Guitar", "Jazz Guitar", "Acoustic Guitar", "Classical Guitar",
                "Digital Guitar" } },
        { "Plucked Strings", { "Banjo", "Mandolin", "Harp", "Koto", "Sitar", "Other Plucked Strings" } },
        { "Bass",
            { "Fingered Bass", "Picked Bass", "Slapped Bass", "Fretless Bass", "Upright Bass", "Analog Bass",
                "Digital Bass", "Distorted Bass", "Sub Bass", "Bass Line" } },
        { "Drums",
            { "Acoustic Drum Kit", "Analog Drum Kit", "Digital Drum Kit", "Kick Drum", "Snare Drum",
                "Open Hihat", "Closed Hihat", "Tom", "Cymbal", "Ride", "Drum Pattern", "Sliced Drum Loop" } },
        { "Percussion",
            { "Acoustic Perc Kit", "Synthetic Perc Kit", "Clap", "Conga", "Bongo", "Wooden", "Cowbell",
                "Shaker", "Small Metal", "Timpani", "Other Percussion", "Percussion Loop" } },
        { "Mallet Instruments",
            { "Vibraphone", "Marimba", "Xylophone", "Glockenspiel", "Celesta", "Chime", "Bell", "Gong",
                "Other Mallet" } },
        { "Flute",
            { "Concert Flute", "Pan Pipe", "Didgeridoo", "Whistle", "Airy Flute", "Synthetic Flute" } },
        { "Reed Instruments",
            { "Oboe", "Clarinet", "Bassoon", "Saxophone", "Melodica", "Harmonica", "Bag Pipe",
                "Wind Ensemble" } },
        { "Brass", { "French Horn", "Trumpet", "Trombone", "Tuba", "Brass Ensemble", "Synthetic Brass" } },
        { "Bowed Strings",
            { "Violin", "Viola", "Cello", "Double Bass", "String Ensemble", "Synth Strings" } },
        { "Vocal", { "Female Choir", "Male Choir", "Mixed Choir", "Synth Choir", "Solo Voice", "Vocoded" } },
        { "Soundscapes",
            { "Ambivalent", "Destructive", "Gloomy", "Heavenly", "Hypnotizing", "Insanity", "Peaceful",
                "Wind & Noise" } },
        { "Sound Effects",
            { "Big & Bad", "Machines", "Metal", "Nature", "Noise", "Shots", "Vinyl", "Water", "Other FX" } },
        { "Multitrack",
            { "Avantgarde", "Orchestral/Classical", "Film Music", "Ambient/Electronica", "Drum&Bass/Breaks",
                "House", "Techno/Electro", "Industrial", "Dance/Trance", "HipHop/Downbeat", "Funk/Soul",
                "Reggae/Dub", "Latin/Afro-Cuban", "Rock", "Pop", "Jazz", "Folk/Country", "Ethnic/World" } },
    };
    v.modes = { "Arpeggiated", "Sequence/Loop", "Tempo-synced", "Sample-based", "Synthetic", "FM", "Additive",
        "Physical Model", "Granular", "Dry", "Processed", "Monophonic", "Chord", "Glide/Pitch Mod",
        "Slow Attack", "Long Release", "Long/Evolving", "Percussive", "Surround" };
    return v;
}

Vocabulary effectVocabulary()
{
    Vocabulary v;
    v.types = {
        { "Delay",
            { "Mono Delay", "Single Tap Delay", "Multi Tap Delay", "Space Echo", "Modulated/FX Delay",
                "Spectral Delay" } },
        { "Chorus", { "Single Stage Chorus", "Multi Stage Chorus", "Ensemble", "Rotary" } },
        { "Phaser/Flanger",
            { "Single Stage Phaser", "Multi Stage Phaser", "Discreet Flanger", "Jet Flanger" } },
        { "Reverb",
            { "Plates", "Rooms", "Halls", "Spring Reverb", "Post Production Reverb", "Convolution Reverb",
                "Modulated/FX Reverb" } },
        { "Filter/EQ",
            { "Lowpass Filter", "Highpass Filter", "Notch Filter", "Bandpass Filter", "Comb Filter",
                "Filterbank", "Graphic EQ", "Parametric EQ", "Wah Wah", "Auto Filter", "Spectral Filter" } },
        { "Dynamics",
            { "Single Band Compressor", "Multi Band Compressor", "Expander", "Limiter", "Transient Shaper",
                "Amplitude Modulation", "Tremolo" } },
        { "Enhancer", {} },
        { "Vocoder", {} },
        { "Distortion",
            { "Overdrive", "Distorted", "Feedback", "Clipper", "Tube Saturation", "Tape Saturation",
                "Frequency Modulation", "Waveshaper" } },
        { "Resonator", {} },
        { "Lo-Fi", { "Bit Reduction", "Downsampling" } },
        { "Pitch Shift",
            { "Pitch Shifter", "Octaver", "Doubler", "Autotuner", "Frequency Shifter", "Formant Shifter",
                "Ring Modulator", "Vibrato", "Granular Shifter" } },
        { "Gate/NR", { "Gate", "Denoiser", "Noise Gate" } },
        { "Panning", { "Panning Rotator", "Stereo Maker", "Stereo Enhancer" } },
        { "Re-Sampler", {} },
        { "Amp Simulator", {} },
        { "Speaker Simulator", {} },
        { "Restoration", { "Crackle Remover", "Click Remover", "De-Esser" } },
        { "Combination", { "Channelstrip Serial", "Channelstrip Parallel" } },
    };
    v.modes = { "Tempo-synced", "Side-chain", "Gated", "Tuned/MIDI", "Envelope Follower", "Random", "LFO",
        "Step", "Impulse Response", "Overdriven", "Vintage", "Multi-band", "Selective", "Adaptive",
        "Channel strip", "Parallel", "Chain", "Stereo", "Mono", "Granular" };
    return v;
}

const std::string kTypeKey = "Type";
const std::string kSubTypeKey = "SubType";
const std::string kModeKey = "Mode";

struct Table {
    // Keys in byte order, as the lists are walked.
    std::map<std::string, std::vector<std::string>> lists;
    // The same lists as sets, for the validity tests.
    std::set<std::string> types;
    std::set<std::string> subTypes;
    std::set<std::string> modes;
    // Each SubType with the first Type, in key order, whose list holds it.
    std::map<std::string, std::string> typeOfSubType;
};

void fillTable(Table& table, const Vocabulary& vocabulary)
{
    std::vector<std::string>& typeList = table.lists[kTypeKey];
    for (const TypeEntry& entry : vocabulary.types) {
        typeList.push_back(entry.type);
        table.lists[entry.type] = entry.subTypes;
    }
    std::vector<std::string>& subTypeList = table.lists[kSubTypeKey];
    for (const std::string& type : typeList) {
        const std::vector<std::string>& subs = table.lists[type];
        subTypeList.insert(subTypeList.end(), subs.begin(), subs.end());
    }
    std::vector<std::string>& modeList = table.lists[kModeKey];
    modeList = vocabulary.modes;

    table.types.insert(typeList.begin(), typeList.end());
    table.subTypes.insert(subTypeList.begin(), subTypeList.end());
    table.modes.insert(modeList.begin(), modeList.end());
    for (const auto& [key, list] : table.lists) {
        if (key == kTypeKey || key == kSubTypeKey || key == kModeKey)
            continue;
        for (const std::string& sub : list)
            table.typeOfSubType.emplace(sub, key);
    }
}

const std::array<Table, 3>& soundTaxonomy()
{
    static std::array<Table, 3> tables;
    static std::once_flag built;
    std::call_once(built, [] {
        fillTable(tables[kTaxonomyInstrument], instrumentVocabulary());
        fillTable(tables[kTaxonomyEffect], effectVocabulary());
    });
    return tables;
}

// The one table a validity test consults; null with neither bit set.
const Table* tableFor(int32_t kind)
{
    if (kind & 1)
        return &soundTaxonomy()[kTaxonomyInstrument];
    if (kind & 2)
        return &soundTaxonomy()[kTaxonomyEffect];
    return nullptr;
}

} // namespace

bool isValidType(int32_t kind, const std::string& text)
{
    const Table* table = tableFor(kind);
    return table && table->types.count(text) != 0;
}

bool isValidSubType(int32_t kind, const std::string& text)
{
    const Table* table = tableFor(kind);
    return table && table->subTypes.count(text) != 0;
}

bool isValidMode(int32_t kind, const std::string& text)
{
    const Table* table = tableFor(kind);
    return table && table->modes.count(text) != 0;
}

bool findTypeOfSubType(int32_t kind, const std::string& subType, std::string& type)
{
    for (uint32_t index : { kTaxonomyInstrument, kTaxonomyEffect }) {
        if (!(kind & int32_t(index)))
            continue;
        const Table& table = soundTaxonomy()[index];
        const auto found = table.typeOfSubType.find(subType);
        if (found != table.typeOfSubType.end()) {
            type = found->second;
            return true;
        }
    }
    return false;
}

const std::vector<std::string>* soundTaxonomyList(uint32_t table, const std::string& key)
{
    if (table != kTaxonomyInstrument && table != kTaxonomyEffect)
        return nullptr;
    const auto& lists = soundTaxonomy()[table].lists;
    const auto found = lists.find(key);
    return found == lists.end() ? nullptr : &found->second;
}

} // namespace QV::SOUND
