/*
 * Fills a SoundInfo from an older XML layout whose elements must stand in a fixed order. The entry
 * point walks to the first "info" element and hands its first three children, in order, to the
 * common, technical and musical readers; the technical one decides which word lists the musical
 * one uses. Those lists are shared, and filling them must come before any read: with empty lists a
 * read can still succeed, but the musical values are silently dropped. Each reader stores values
 * as it goes, so a false result can leave the record partly filled.
 */
#include "sound/legacy_sound_info.h"

#include "sound/sound_info_document.h"

#include <array>
#include <mutex>
#include <set>
#include <string>

namespace QV::SND {

using namespace QV::XML;

namespace {

using WordSet = std::set<std::string>;

// The value groups of "MusicalAttr", in document order.
enum Group { kInstrumentGroup, kTypeGroup, kTimbreGroup, kArticulationGroup, kGroupCount };

// Both arrays are indexed by Group, so the same word can be known in one group and unknown in
// another: "Lead" counts as an instrument's articulation but not as its timbre. Genres are shared
// by instruments and effects.
struct Vocabulary {
    std::array<WordSet, kGroupCount> instrument;
    std::array<WordSet, kGroupCount> effect;
    WordSet genre;
};

// Read without a lock, which holds because nothing changes it once the call_once in
// fillLegacyVocabulary has returned.
Vocabulary gVocabulary;
std::once_flag gVocabularyFilled;

// Must keep the order of Group: readMusical uses one index for both the element name and its word
// set.
const char* const kGroupNames[kGroupCount] = { "Instrument", "Type", "Timbre", "Articulation" };

void fill()
{
    gVocabulary.instrument[kInstrumentGroup] = { "Piano/Keys", "Organ", "Synth", "Guitar", "Plucked Strings", "Bass",
        "Drums", "Percussion", "Mallet Instruments", "Flute", "Reed Instruments", "Brass", "Bowed Strings", "Vocal",
        "Soundscapes", "Sound Effects", "Multitrack", "Other" };
    gVocabulary.instrument[kTypeGroup] = { "Acoustic", "Electric", "Analog", "Digital", "Synthetic", "Sample-based",
        "FM", "Additive", "Physical Model", "Solo/Single", "Ensemble/Kit", "Small", "Big", "Dry", "Processed",
        "Layered", "Sequence/Loop", "Surround", "Granular" };
    gVocabulary.instrument[kTimbreGroup] = { "High", "Low", "Distorted", "Clean", "Fat", "Thin", "Hard", "Soft",
        "Muted", "Detuned", "Dissonant", "Noisy", "Wooden", "Exotic", "Bright", "Dark", "Warm", "Cold", "Metallic" };
    gVocabulary.instrument[kArticulationGroup] = { "Slow Attack", "Decaying", "Sustained", "Long Release",
        "Percussive", "Long/Evolving", "Pulsating", "Echoing", "Pad", "Monophonic", "Chord", "Glide/Pitch Mod",
        "Sweep/Filter Mod", "Arpeggiated", "Tempo-synced", "Expressive", "Multiple", "Randomized", "Lead" };
    gVocabulary.effect[kInstrumentGroup] = { "Delay", "Chorus", "Phaser/Flanger", "Reverb", "Filter/EQ", "Dynamics",
        "Enhancer", "Vocoder", "Distortion", "Resonator", "Lo-Fi", "Pitch Shift", "Gate/NR", "Panning", "Re-Sampler",
        "Amp Simulator", "Speaker Simulator", "Restoration", "Combination", "Other" };
    gVocabulary.effect[kTypeGroup] = { "Tempo-synced", "Side-chain", "Gated", "Tuned/MIDI", "Envelope Follower",
        "Random", "LFO", "Step", "Impulse Response", "Overdriven", "Vintage", "Multi-band", "Selective", "Adaptive",
        "Channel strip", "Parallel", "Chain", "Stereo", "Mono", "Granular" };
    gVocabulary.effect[kTimbreGroup] = { "Long", "Short", "Fast", "Slow", "Intense", "Discreet", "Nasty/Evil",
        "Enhancing", "Coloring", "Neutral", "Alienating", "Clean-up", "Ambience", "Spacious", "Bright", "Dark", "Warm",
        "Cold", "Metallic" };
    gVocabulary.effect[kArticulationGroup] = { "Acoustic Piano", "Electric Piano", "Organ", "Pads/Strings", "Guitar",
        "Bass", "Drums/Percussion", "Brass/Woodwinds", "Vocal", "Sequences", "Loops", "Experimental", "Surround",
        "Mastering", "Lead" };
    gVocabulary.genre = { "Avantgarde", "Orchestral/Classical", "Film Music", "Ambient/Electronica",
        "Drum&Bass/Breaks", "House", "Techno/Electro", "Industrial", "Dance/Trance", "HipHop/Downbeat", "Funk/Soul",
        "Reggae/Dub", "Latin/Afro-Cuban", "Rock", "Pop", "Jazz", "Folk/Country", "Ethnic/World" };
}

// Moves to the next sibling element, which must carry the name.
bool nextNamed(XmlNode& node, std::string_view name)
{
    return xmlNextSiblingElement(node) && xmlNodeIsNamed(node, name);
}

// A value element: attributes "A", "B", ... up to the first missing one; the
// values the word set holds become attribute words. Then on to the next
// sibling element (staying put when there is none, so that the next expected
// name does not match).
bool readValues(SoundInfo& info, XmlNode& element, std::string_view name, const WordSet& words)
{
    if (!xmlNodeIsNamed(element, name))
        return false;
    // An empty or unknown value is skipped without ending the list: A="Organ", B="", C="Flute"
    // adds both words, while a D after a missing C is never looked at. The test against 0 stops
    // the loop should the letter wrap around.
    for (char letter = 'A'; letter > 0; ++letter) {
        std::string value;
        if (!xmlGetAttribute(element, std::string_view(&letter, 1), value))
            break;
        // The match is exact, including case and punctuation: "organ" is dropped.
        if (!value.empty() && words.count(value))
            info.addAttribute(value);
    }
    xmlNextSiblingElement(element);
    return true;
}

// The first child is stepped over whatever its name, since nextNamed moves before it compares;
// "Author" therefore has to be the second child element.
bool readCommon(SoundInfo& info, XmlNode group)
{
    XmlNode at = group;
    if (!xmlNodeIsNamed(group, "commonAttr") || !xmlFirstChildElement(at))
        return false;
    if (!nextNamed(at, "Author"))
        return false;
    info.author = xmlElementText(at);
    if (!nextNamed(at, "Vendor"))
        return false;
    info.vendor = xmlElementText(at);
    if (!nextNamed(at, "Bankname"))
        return false;
    info.setBank(xmlElementText(at));
    if (!nextNamed(at, "Comment"))
        return false;
    info.comment = xmlElementText(at);
    // One element of any name is skipped between "Comment" and "Prop"; "Prop" only has to be
    // present.
    if (!xmlNextSiblingElement(at) || !nextNamed(at, "Prop") || !nextNamed(at, "Color"))
        return false;
    std::string color;
    // The color is optional: without the attribute the record keeps the one it had.
    if (xmlGetAttribute(at, "A", color))
        info.color = color;
    return true;
}

// isInstrument is written only when the device type has an "A" attribute; otherwise the caller's
// default stands.
bool readTechnical(SoundInfo& info, XmlNode group, bool& isInstrument)
{
    XmlNode at = group;
    if (!xmlNodeIsNamed(group, "TechnicalAttr") || !xmlFirstChildElement(at) || !xmlNodeIsNamed(at, "DeviceType"))
        return false;
    std::string kind;
    if (xmlGetAttribute(at, "A", kind)) {
        isInstrument = kind == "Instrument";
        // Unlike the musical values, this text is not checked against a word list.
        info.addAttribute(kind);
    }
    if (!xmlNextSiblingElement(at) || !nextNamed(at, "TechnicalProperties"))
        return false;
    std::string numInputs;
    std::string numOutputs;
    if (!xmlGetAttribute(at, "NumInputs", numInputs) || !xmlGetAttribute(at, "NumOutputs", numOutputs))
        return false;
    // Only whether there are any counts: the numbers are not kept.
    if (xmlTextToInt(numInputs) > 0)
        info.inputs = "s";
    if (xmlTextToInt(numOutputs) > 0)
        info.outputs = "s";
    if (!nextNamed(at, "Plugins"))
        return false;
    XmlNode plugin = at;
    if (xmlFirstChildElement(plugin)) {
        do {
            // A child of another name ends the list without failing the read; plugins after it are
            // ignored.
            if (!xmlNodeIsNamed(plugin, "Plugin"))
                break;
            const std::string name = xmlElementText(plugin);
            if (!name.empty()) {
                info.modules.insert(name);
                info.components.insert(name);
            }
        } while (xmlNextSiblingElement(plugin));
    }
    return true;
}

// Older documents had one "Synth" word; the current words say which kind.
void applySynthRule(SoundInfo& info)
{
    if (!info.attributes.count("Synth"))
        return;
    info.removeAttribute("Synth");
    // "Lead" is tested first, so Synth, Lead and Pad together become "Synth Lead" and Pad stays.
    if (info.attributes.count("Lead")) {
        info.addAttribute("Synth Lead");
        info.removeAttribute("Lead");
    } else if (info.attributes.count("Pad")) {
        info.addAttribute("Synth Pad");
        info.removeAttribute("Pad");
    } else {
        info.addAttribute("Synth Misc");
    }
}

bool readMusical(SoundInfo& info, XmlNode group, bool isInstrument)
{
    XmlNode at = group;
    if (!xmlNodeIsNamed(group, "MusicalAttr") || !xmlFirstChildElement(at))
        return false;
    const auto& sets = isInstrument ? gVocabulary.instrument : gVocabulary.effect;
    for (int g = 0; g < kGroupCount; ++g) {
        if (!readValues(info, at, kGroupNames[g], sets[size_t(g)]))
            return false;
    }
    // Has to wait for all four groups: "Synth" comes from the first, "Lead" and "Pad" from the
    // last.
    if (isInstrument)
        applySynthRule(info);
    return readValues(info, at, "Genre", gVocabulary.genre);
}

} // namespace

// Repeated and concurrent calls are fine: later ones return once the first has finished, and if
// filling throws, the next call tries again.
void fillLegacyVocabulary()
{
    std::call_once(gVocabularyFilled, fill);
}

bool readLegacySoundInfo(SoundInfo& info, const XmlNode& root)
{
    XmlNode at = root;
    if (!xmlFirstChildElement(at))
        return false;
    // A "doc_name" counts only ahead of "info", and the last of several wins.
    while (!xmlNodeIsNamed(at, "info")) {
        if (xmlNodeIsNamed(at, "doc_name"))
            info.name = xmlElementText(at);
        if (!xmlNextSiblingElement(at))
            return false;
    }
    const XmlNode infoElement = at;

    XmlNode group = infoElement;
    // Documents that name no device type are read as instruments.
    bool isInstrument = true;
    if (!xmlFirstChildElement(group) || !readCommon(info, group))
        return false;
    if (!xmlNextSiblingElement(group) || !readTechnical(info, group, isInstrument))
        return false;
    if (!xmlNextSiblingElement(group) || !readMusical(info, group, isInstrument))
        return false;

    // A second "info" directly after the first is optional, but when present its result decides
    // the whole read.
    XmlNode second = infoElement;
    if (xmlNextSiblingElement(second) && xmlNodeIsNamed(second, "info"))
        return readSoundInfoAttributes(info, second);
    return true;
}

} // namespace QV::SND
