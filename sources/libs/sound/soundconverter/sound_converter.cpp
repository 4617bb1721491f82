/*
 * Builds lookup tables of attribute words per kind and uses them to bring attribute sets up to the
 * current taxonomy. buildTables fills the category lists first, then the obsolete sets, then the
 * reverse index from value to category, which is derived from those lists. normalizeAttributeSet
 * joins the pieces: obsolete words go first, genres next, and missing Type words are added last.
 * The tables carry no lock, so lookups must not overlap initSoundConverter or exitSoundConverter.
 */
#include "sound/soundconverter/sound_converter.h"

#include "sound/qvsound/sound_taxonomy.h"

#include "varave/gp/error_handler.h"
#include "varave/gp/library.h"

#include <array>
#include <atomic>
#include <map>

namespace QV::SND {

namespace {

constexpr const char* kSource = "init_soundconverter";

using Taxonomy = std::map<std::string, std::vector<std::string>>;

// One entry per kind index of the current version. The tables are written
// only by initSoundConverter and exitSoundConverter.
struct Tables {
    // Category name to its values: the fixed keys "Type", "SubType" and "Mode", plus one key per
    // type word that holds the sub-types of that type.
    std::array<Taxonomy, 2> taxonomy;
    bool taxonomyFilled = false;
    std::array<AttributeSet, 2> obsolete;
    // Value to category, the reverse of taxonomy. It stays filled after exitSoundConverter, so
    // categoryOfValue still answers then, while categoryValues returns null.
    std::array<std::map<std::string, std::string>, 2> categoryIndex;
    bool indexFilled = false;
};

Tables gTables;
std::atomic<bool> gStarted { false };

const char* const kGenres[] = { "Avantgarde", "Orchestral/Classical", "Film Music", "Ambient/Electronica",
    "Drum&Bass/Breaks", "House", "Techno/Electro", "Industrial", "Dance/Trance", "HipHop/Downbeat", "Funk/Soul",
    "Reggae/Dub", "Latin/Afro-Cuban", "Rock", "Pop", "Jazz", "Folk/Country", "Ethnic/World" };

// The effect "Mode" list of the converter; the taxonomy's own effect modes
// are obsolete here.
const char* const kEffectModes[] = { "Acoustic Piano", "Electric Piano", "Organ", "Pads/Strings", "Guitar", "Bass",
    "Drums/Percussion", "Brass/Woodwinds", "Vocal", "Sequences", "Loops", "Experimental", "Surround", "Mastering",
    "Lead" };

const char* const kObsoleteInstrument[] = {
    // former timbre values
    "High", "Low", "Distorted", "Clean", "Fat", "Thin", "Hard", "Soft", "Muted", "Detuned", "Dissonant", "Noisy",
    "Wooden", "Exotic", "Bright", "Dark", "Warm", "Cold", "Metallic",
    // former source values the modes did not take over
    "Acoustic", "Electric", "Analog", "Digital", "Solo/Single", "Ensemble/Kit", "Small", "Big", "Layered",
    // former articulation values the modes did not take over
    "Decaying", "Sustained", "Pulsating", "Echoing", "Pad", "Lead", "Sweep/Filter Mod", "Expressive", "Multiple",
    "Randomized" };

const char* const kObsoleteEffect[] = {
    // former characteristic values
    "Long", "Short", "Fast", "Slow", "Intense", "Discreet", "Nasty/Evil", "Enhancing", "Coloring", "Neutral",
    "Alienating", "Clean-up", "Ambience", "Spacious", "Bright", "Dark", "Warm", "Cold", "Metallic",
    // former effect modes
    "Tempo-synced", "Side-chain", "Gated", "Tuned/MIDI", "Envelope Follower", "Random", "LFO", "Step",
    "Impulse Response", "Overdriven", "Vintage", "Multi-band", "Selective", "Adaptive", "Channel strip", "Parallel",
    "Chain", "Stereo", "Mono", "Granular" };

std::vector<std::string> listOf(uint32_t table, const std::string& key)
{
    const std::vector<std::string>* list = QV::SOUND::soundTaxonomyList(table, key);
    return list ? *list : std::vector<std::string>();
}

void fillTaxonomy(Taxonomy& taxonomy, uint32_t table, std::vector<std::string> modes)
{
    taxonomy.clear();
    const std::vector<std::string> types = listOf(table, "Type");
    taxonomy["Type"] = types;
    // References into a std::map survive later insertions, so subTypes stays usable while the loop
    // adds a key per type.
    std::vector<std::string>& subTypes = taxonomy["SubType"];
    for (const std::string& type : types) {
        std::vector<std::string> list = listOf(table, type);
        // The copy has to come before the move below empties list. A sub-type shared by two types
        // appears twice in "SubType".
        subTypes.insert(subTypes.end(), list.begin(), list.end());
        taxonomy[type] = std::move(list);
    }
    taxonomy["Mode"] = std::move(modes);
}

// First registration wins.
void registerCategory(std::map<std::string, std::string>& index, const Taxonomy& taxonomy, const std::string& category)
{
    const auto list = taxonomy.find(category);
    if (list == taxonomy.end())
        return;
    // emplace leaves an existing key alone, so the order of the calls in buildTables decides the
    // category of a word listed more than once.
    for (const std::string& value : list->second)
        index.emplace(value, category);
}

void buildTables()
{
    fillTaxonomy(gTables.taxonomy[kInstrumentKindIndex], QV::SOUND::kTaxonomyInstrument,
                 listOf(QV::SOUND::kTaxonomyInstrument, "Mode"));
    fillTaxonomy(gTables.taxonomy[kEffectKindIndex], QV::SOUND::kTaxonomyEffect,
                 std::vector<std::string>(std::begin(kEffectModes), std::end(kEffectModes)));
    gTables.taxonomyFilled = true;

    gTables.obsolete[kInstrumentKindIndex].insert(std::begin(kObsoleteInstrument), std::end(kObsoleteInstrument));
    gTables.obsolete[kEffectKindIndex].insert(std::begin(kObsoleteEffect), std::end(kObsoleteEffect));
    // Genres are obsolete for effects whatever else the set holds; for instruments their fate
    // depends on "Multitrack" in normalizeAttributeSet.
    gTables.obsolete[kEffectKindIndex].insert(std::begin(kGenres), std::end(kGenres));

    for (int kind : { kInstrumentKindIndex, kEffectKindIndex }) {
        const Taxonomy& taxonomy = gTables.taxonomy[size_t(kind)];
        auto& index = gTables.categoryIndex[size_t(kind)];
        // The order ranks the categories: a word that is both a sub-type and a mode is indexed
        // under its type, and one listed under two types goes to the earlier type.
        registerCategory(index, taxonomy, "Type");
        for (const std::string& type : taxonomy.at("Type"))
            registerCategory(index, taxonomy, type);
        registerCategory(index, taxonomy, "Mode");
    }
    gTables.indexFilled = true;
}

bool validKind(int32_t kindIndex)
{
    // Guards the array accesses: an index of -1 cast to size_t would lie far outside the two
    // entries.
    return kindIndex == kInstrumentKindIndex || kindIndex == kEffectKindIndex;
}

} // namespace

bool initSoundConverter(uint32_t interfaceVersion, uint32_t buildWord)
{
    if (gStarted.load())
        GP::assertionFailed(kSource, 52);
    GP::checkLibraryVersion(GP::kLibraryInterfaceVersion, GP::kLibraryBuildWord);
    if (interfaceVersion != kSoundConverterInterfaceVersion)
        GP::assertionFailed(kSource, 58);
    // The word is checked in halves. 0xF0002 has 2 in the low half and 0xF in the high one and
    // passes; 0x1F0002 passes here but fails the next check, since its high half is 0x1F.
    if ((buildWord & 0xFFFF) != 2)
        GP::assertionFailed(kSource, 61);
    if ((buildWord >> 16) != 0xF)
        GP::assertionFailed(kSource, 64);
    buildTables();
    // Set after the tables are complete, so a thread that reads true also sees finished tables.
    gStarted.store(true);
    return true;
}

void exitSoundConverter()
{
    // Clearing destroys the lists that categoryValues handed out pointers to, so no caller may
    // hold one past this point.
    for (Taxonomy& taxonomy : gTables.taxonomy)
        taxonomy.clear();
    gTables.taxonomyFilled = false;
    gStarted.store(false);
}

bool isSoundConverterStarted() noexcept
{
    return gStarted.load();
}

const std::vector<std::string>* categoryValues(int32_t version, int32_t kindIndex, const std::string& category)
{
    if (version != kCurrentTaxonomyVersion || !validKind(kindIndex) || !gTables.taxonomyFilled)
        return nullptr;
    const Taxonomy& taxonomy = gTables.taxonomy[size_t(kindIndex)];
    const auto found = taxonomy.find(category);
    return found == taxonomy.end() ? nullptr : &found->second;
}

bool isCategoryValue(int32_t version, const std::string& category, const std::string& value)
{
    for (int32_t kind : { kInstrumentKindIndex, kEffectKindIndex }) {
        if (const std::vector<std::string>* list = categoryValues(version, kind, category)) {
            for (const std::string& member : *list) {
                if (member == value)
                    return true;
            }
        }
    }
    return false;
}

bool categoryOfValue(int32_t version, const std::string& value, std::string& category)
{
    if (version != kCurrentTaxonomyVersion || !gTables.indexFilled)
        return false;
    // Array order is kind order: a word known to both kinds gets its instrument category, even if
    // the caller's set describes an effect.
    for (const auto& index : gTables.categoryIndex) {
        const auto found = index.find(value);
        if (found != index.end()) {
            category = found->second;
            return true;
        }
    }
    return false;
}

bool removeObsoleteValues(int32_t version, int32_t kindIndex, AttributeSet& attributes)
{
    if (version != kCurrentTaxonomyVersion || !validKind(kindIndex))
        return false;
    // Erasing an absent word does nothing. Before the first start the obsolete sets are empty, so
    // the call then succeeds without a change.
    for (const std::string& value : gTables.obsolete[size_t(kindIndex)])
        attributes.erase(value);
    return true;
}

int32_t normalizeAttributeSet(const AttributeSet& source, AttributeSet& target)
{
    if (&source != &target)
        target = source;
    // {"Instrument", "Lead", "Warm"} shrinks to {"Instrument"} at this step, whereas {"Effect",
    // "Lead", "Warm"} loses "Warm" but keeps "Lead", which is an effect mode.
    if (target.count("Instrument"))
        removeObsoleteValues(kCurrentTaxonomyVersion, kInstrumentKindIndex, target);
    else if (target.count("Effect"))
        removeObsoleteValues(kCurrentTaxonomyVersion, kEffectKindIndex, target);
    // Has to run before the walk below. The genres are sub-types of "Multitrack", so the walk
    // could add that word for a leftover genre, and the genres would then stay.
    if (!target.count("Multitrack")) {
        if (const std::vector<std::string>* genres
            = categoryValues(kCurrentTaxonomyVersion, kInstrumentKindIndex, "Multitrack")) {
            for (const std::string& genre : *genres)
                target.erase(genre);
        }
    }
    // One walk in set order; inserting into a std::set never invalidates the
    // walk, and a Type inserted ahead of the walk is no SubType, so passing it
    // changes nothing.
    for (auto it = target.begin(); it != target.end(); ++it) {
        std::string category;
        // The sub-type test keeps other words out: a mode or a type has a category as well, and
        // without the test "Mode" or "Type" itself would land in the set.
        if (isCategoryValue(kCurrentTaxonomyVersion, "SubType", *it)
            && categoryOfValue(kCurrentTaxonomyVersion, *it, category))
            target.insert(category);
    }
    return 0;
}

std::size_t categoryIndexSize(int32_t version, int32_t kindIndex)
{
    if (version != kCurrentTaxonomyVersion || !validKind(kindIndex) || !gTables.indexFilled)
        return 0;
    // Counts distinct words, so one listed under several categories counts once.
    return gTables.categoryIndex[size_t(kindIndex)].size();
}

std::size_t obsoleteValueCount(int32_t version, int32_t kindIndex)
{
    if (version != kCurrentTaxonomyVersion || !validKind(kindIndex))
        return 0;
    return gTables.obsolete[size_t(kindIndex)].size();
}

} // namespace QV::SND
