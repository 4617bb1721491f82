// The E-mu and Akai zone converters against a reference written apart from
// them (data/zone_reference.py, python3 from the byte layouts and step
// lists): 200 random ESi voices, EOS voice zones, S3000 and S1000
// keygroup zones, .akp zones, Ensoniq wave samples, Roland partials and
// SampleCell rectangles each (and, from references of their own beside
// their converters, NN-XT zones, LM-4 pad lines, Drovane map entries and
// EXS24 zones, MachFive keygroups, Zorazid kit layers, Kurzweil layer
// rectangles, MPC pad layers and first-generation HALion zones),
// compared field by field and routing by routing. Values of the library's
// own tables travel as tokens that the test resolves through those tables.

#include "sampleimport/formats/akai/akai_zone.h"
#include "sampleimport/formats/drovane/drovane_zone.h"
#include "sampleimport/formats/emu/e3_bank.h"
#include "sampleimport/formats/emu/emu_lookups.h"
#include "sampleimport/formats/emu/eos_zone.h"
#include "sampleimport/formats/emu/esi_zone.h"
#include "sampleimport/formats/exs/exs_zone.h"
#include "sampleimport/formats/halion/halion_zone.h"
#include "sampleimport/formats/kurzweil/kurzweil_zone.h"
#include "sampleimport/formats/lm4/lm4_zone.h"
#include "sampleimport/formats/mpc/mpc_zone.h"
#include "sampleimport/formats/machfive/machfive_zone.h"
#include "sampleimport/formats/nnxt/nnxt_zone.h"
#include "sampleimport/formats/ensoniq/ensoniq_zone.h"
#include "sampleimport/formats/roland/roland_values.h"
#include "sampleimport/formats/roland/roland_zone.h"
#include "sampleimport/formats/samplecell/samplecell_zone.h"
#include "sampleimport/formats/zorazid/zorazid_cell.h"
#include "sampleimport/samples/lfo_routing.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/tests/looped_wav.h"
#include "sampleimport/samples/time_module.h"
#include "sampleimport/samples/value_conversions.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/support/tests/assert_recorder.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace morvex::test {
namespace {

// One modulation routing as an "m" line of cases.txt gives it: nine values, a window flag and four
// breakpoints, 14 numbers in a fixed order. The line carries the breakpoints even when the flag is
// 0; compareZone then leaves them out of the comparison.
struct ReferenceRouting {
    // Order: target, source, amountMin, amountSpan, amount, then source2, amount2Min, amount2Span,
    // amount2. compareZone builds the same order from a CMod, so the reference scripts and that
    // array have to change together.
    std::array<int32_t, 9> values {};
    int32_t window = 0;
    std::array<int32_t, 4> breakpoints {};
};

// One test case: where its input bytes lie, what the converter must return, the arguments for the
// converter's ref struct, and the zone the converter must produce. runReference fills it line by
// line, the tests read args and result, and compareZone reads fields and routings.
struct ReferenceCase {
    // offset and length are bytes within cases.bin, which holds the input of the cases in one
    // block; slice() cuts them out. result is the converter's expected return value.
    int64_t offset = 0, length = 0;
    int32_t result = 0;
    // The tests read these with at(), so an argument that a script stops writing throws and fails
    // the test instead of passing as 0. The optional "resultOnly" of the Drovane cases is looked
    // up with count() for that reason.
    std::map<std::string, int64_t> args;
    // Field name and its value words (kind first).
    std::vector<std::pair<std::string, std::vector<std::string>>> fields;
    // The order matters: compareZone matches routing i with zone.mods[i], so the same routings in
    // another order fail.
    std::vector<ReferenceRouting> routings;
};

// Runs a reference script and loads the two files it leaves in dir: cases.bin goes into blob as it
// is, cases.txt is parsed into the returned cases. The offsets in the cases refer to blob, so the
// caller must keep it for as long as it slices. The default script serves the formats that share
// one reference; the other tests name their own.
std::vector<ReferenceCase> runReference(const std::string& format, const zt::TempDir& dir, ByteArray& blob,
    const char* script = "sampleimport/formats/emu/tests/data/zone_reference.py")
{
    // The script path and the output folder are quoted for the shell, so spaces in them do no
    // harm. stderr is folded into the output so that a Python traceback shows up in the failure
    // message below.
    const zt::CommandResult run = zt::runCommand("python3 '" + (zt::sourceDir() / script).string() + "' " + format
        + " 200 168 '" + dir.path().string() + "' 2>&1");
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value. After a failed run parsing goes on with whatever files exist, and the
    // caller's check for 200 cases stops the test.
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::vector<uint8_t> bytes = zt::readFile(dir.path() / "cases.bin");
    blob.Allocate(bytes.size());
    // An empty vector may have a null data pointer, so nothing is copied for a file without bytes.
    if (!bytes.empty())
        blob.CopyMem(0, bytes.data(), bytes.size());
    std::vector<ReferenceCase> cases;
    std::ifstream in(dir.path() / "cases.txt");
    std::string line;
    // The first word picks the line's kind. A "case" line opens a new entry and the "arg", "f" and
    // "m" lines after it belong to that entry, so a script must write "case" first: back() has no
    // meaning on an empty vector. Lines with another first word are skipped without a report.
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string head;
        words >> head;
        if (head == "case") {
            cases.emplace_back();
            words >> cases.back().offset >> cases.back().length >> cases.back().result;
        } else if (head == "arg") {
            std::string name;
            int64_t value = 0;
            words >> name >> value;
            cases.back().args[name] = value;
        } else if (head == "f") {
            std::string name, word;
            words >> name;
            // The words stay text here because their number and meaning depend on the kind in
            // front. For example "f ampAttack mstime 40 2" is stored as the name ampAttack with
            // the words mstime, 40, 2, and expected() turns them into a number later.
            std::vector<std::string> values;
            while (words >> word)
                values.push_back(word);
            cases.back().fields.emplace_back(name, values);
        } else if (head == "m") {
            ReferenceRouting r;
            for (int32_t& v : r.values)
                words >> v;
            words >> r.window;
            for (int32_t& v : r.breakpoints)
                words >> v;
            cases.back().routings.push_back(r);
        }
    }
    return cases;
}

// The numeric fields the reference names.
double numericField(CZantrelStruct& z, const std::string& name, bool& known)
{
    // Maps a name used by the scripts to a getter. Each getter returns a double, so integers,
    // flags and floats go through one comparison; a double holds a 32-bit integer exactly. Members
    // of the nested sample struct go without a prefix ("rootKey" is z.sample.rootKey), those of
    // the LFOs with one ("lfo1.delay"). A field that a script newly writes needs an entry here, or
    // compareZone stops at it as unknown.
    static const std::map<std::string, std::function<double(CZantrelStruct&)>> kFields = {
        { "csoIndex", [](CZantrelStruct& z) { return z.sample.csoIndex; } },
        { "csoIndex2", [](CZantrelStruct& z) { return z.sample.csoIndex2; } },
        { "channels", [](CZantrelStruct& z) { return z.sample.channels; } },
        { "lowKey", [](CZantrelStruct& z) { return z.sample.lowKey; } },
        { "highKey", [](CZantrelStruct& z) { return z.sample.highKey; } },
        { "lowVelocity", [](CZantrelStruct& z) { return z.sample.lowVelocity; } },
        { "highVelocity", [](CZantrelStruct& z) { return z.sample.highVelocity; } },
        { "rootKey", [](CZantrelStruct& z) { return z.sample.rootKey; } },
        { "coarseTune", [](CZantrelStruct& z) { return z.sample.coarseTune; } },
        { "fineTune", [](CZantrelStruct& z) { return z.sample.fineTune; } },
        { "loopFlag", [](CZantrelStruct& z) { return z.sample.loopFlag; } },
        { "loopCount", [](CZantrelStruct& z) { return z.sample.loopCount; } },
        { "loopMode", [](CZantrelStruct& z) { return z.sample.loopMode; } },
        { "sampleStart", [](CZantrelStruct& z) { return z.sample.sampleStart; } },
        { "sampleEnd", [](CZantrelStruct& z) { return z.sample.sampleEnd; } },
        { "loopStart", [](CZantrelStruct& z) { return z.sample.loopStart; } },
        { "loopEnd", [](CZantrelStruct& z) { return z.sample.loopEnd; } },
        { "fadeLowKey", [](CZantrelStruct& z) { return z.fadeLowKey; } },
        { "fadeHighKey", [](CZantrelStruct& z) { return z.fadeHighKey; } },
        { "fadeLowVelo", [](CZantrelStruct& z) { return z.fadeLowVelo; } },
        { "fadeHighVelo", [](CZantrelStruct& z) { return z.fadeHighVelo; } },
        { "keyTracking", [](CZantrelStruct& z) { return z.keyTracking; } },
        { "zoneVolume", [](CZantrelStruct& z) { return z.zoneVolume; } },
        { "pan", [](CZantrelStruct& z) { return z.pan; } },
        { "velToVolume", [](CZantrelStruct& z) { return z.velToVolume; } },
        { "velToFilter", [](CZantrelStruct& z) { return z.velToFilter; } },
        { "monoMode", [](CZantrelStruct& z) { return z.monoMode; } },
        { "maxVoices", [](CZantrelStruct& z) { return z.maxVoices; } },
        { "exclusiveClass", [](CZantrelStruct& z) { return z.exclusiveClass; } },
        { "oneShot", [](CZantrelStruct& z) { return z.oneShot; } },
        { "spareTime", [](CZantrelStruct& z) { return z.spareTime; } },
        { "sourceModeCode", [](CZantrelStruct& z) { return z.sourceModeCode; } },
        { "bendUp", [](CZantrelStruct& z) { return z.bendUp; } },
        { "bendDown", [](CZantrelStruct& z) { return z.bendDown; } },
        { "midiChannel", [](CZantrelStruct& z) { return z.midiChannel; } },
        { "progOutput", [](CZantrelStruct& z) { return z.progOutput; } },
        { "volumeDb", [](CZantrelStruct& z) { return z.volumeDb; } },
        { "volumeAbsolute", [](CZantrelStruct& z) { return z.volumeAbsolute; } },
        { "glideOn", [](CZantrelStruct& z) { return z.glideOn; } },
        { "glideTime", [](CZantrelStruct& z) { return z.glideTime; } },
        { "ampAttack", [](CZantrelStruct& z) { return z.ampAttack; } },
        { "ampHold", [](CZantrelStruct& z) { return z.ampHold; } },
        { "ampDecay", [](CZantrelStruct& z) { return z.ampDecay; } },
        { "ampSustain", [](CZantrelStruct& z) { return z.ampSustain; } },
        { "ampRelease", [](CZantrelStruct& z) { return z.ampRelease; } },
        { "ampFlex", [](CZantrelStruct& z) { return z.ampFlex; } },
        { "filterOn", [](CZantrelStruct& z) { return z.filterOn; } },
        { "filterCutoff", [](CZantrelStruct& z) { return z.filterCutoff; } },
        { "filterResonance", [](CZantrelStruct& z) { return z.filterResonance; } },
        { "filterPoles", [](CZantrelStruct& z) { return z.filterPoles; } },
        { "filterType", [](CZantrelStruct& z) { return z.filterType; } },
        { "filterEnvOn", [](CZantrelStruct& z) { return z.filterEnvOn; } },
        { "filterEnvIntensity", [](CZantrelStruct& z) { return z.filterEnvIntensity; } },
        { "filterAttack", [](CZantrelStruct& z) { return z.filterAttack; } },
        { "filterHold", [](CZantrelStruct& z) { return z.filterHold; } },
        { "filterDecay", [](CZantrelStruct& z) { return z.filterDecay; } },
        { "filterSustain", [](CZantrelStruct& z) { return z.filterSustain; } },
        { "filterRelease", [](CZantrelStruct& z) { return z.filterRelease; } },
        { "filterFlex", [](CZantrelStruct& z) { return z.filterFlex; } },
        { "pitchEnvOn", [](CZantrelStruct& z) { return z.pitchEnvOn; } },
        { "pitchEnvIntensity", [](CZantrelStruct& z) { return z.pitchEnvIntensity; } },
        { "pitchFlex", [](CZantrelStruct& z) { return z.pitchFlex; } },
        { "lfo1.on", [](CZantrelStruct& z) { return z.lfo1.on; } },
        { "lfo2.on", [](CZantrelStruct& z) { return z.lfo2.on; } },
        { "lfo3.on", [](CZantrelStruct& z) { return z.lfo3.on; } },
        { "lfo1.waveform", [](CZantrelStruct& z) { return z.lfo1.waveform; } },
        { "lfo2.waveform", [](CZantrelStruct& z) { return z.lfo2.waveform; } },
        { "lfo1.frequency", [](CZantrelStruct& z) { return z.lfo1.frequency; } },
        { "lfo2.frequency", [](CZantrelStruct& z) { return z.lfo2.frequency; } },
        { "lfo1.delay", [](CZantrelStruct& z) { return z.lfo1.delay; } },
        { "lfo2.delay", [](CZantrelStruct& z) { return z.lfo2.delay; } },
        { "lfo2.retrigger", [](CZantrelStruct& z) { return z.lfo2.retrigger; } },
        // NN-XT zones.
        { "keyTrackingPercent", [](CZantrelStruct& z) { return z.keyTrackingPercent; } },
        { "glideMode", [](CZantrelStruct& z) { return z.glideMode; } },
        { "cycleClass", [](CZantrelStruct& z) { return z.cycleClass; } },
        { "ctlLow", [](CZantrelStruct& z) { return z.ctlLow; } },
        { "ctlHigh", [](CZantrelStruct& z) { return z.ctlHigh; } },
        { "ampEnvOn", [](CZantrelStruct& z) { return z.ampEnvOn; } },
        { "ampDelay", [](CZantrelStruct& z) { return z.ampDelay; } },
        { "ampRetrigger", [](CZantrelStruct& z) { return z.ampRetrigger; } },
        { "filterDelay", [](CZantrelStruct& z) { return z.filterDelay; } },
        { "filterRetrigger", [](CZantrelStruct& z) { return z.filterRetrigger; } },
        { "pitchDelay", [](CZantrelStruct& z) { return z.pitchDelay; } },
        { "pitchAttack", [](CZantrelStruct& z) { return z.pitchAttack; } },
        { "pitchHold", [](CZantrelStruct& z) { return z.pitchHold; } },
        { "pitchDecay", [](CZantrelStruct& z) { return z.pitchDecay; } },
        { "pitchSustain", [](CZantrelStruct& z) { return z.pitchSustain; } },
        { "pitchRelease", [](CZantrelStruct& z) { return z.pitchRelease; } },
        // Drovane map entries.
        { "reverse", [](CZantrelStruct& z) { return z.reverse; } },
        { "lfo1.retrigger", [](CZantrelStruct& z) { return z.lfo1.retrigger; } },
        { "lfo1.depth", [](CZantrelStruct& z) { return LfoDepth(z.lfo1); } },
        { "lfo2.depth", [](CZantrelStruct& z) { return LfoDepth(z.lfo2); } },
        { "releaseTrigger", [](CZantrelStruct& z) { return z.releaseTrigger; } },
        { "releaseTriggerAlt", [](CZantrelStruct& z) { return z.releaseTriggerAlt; } },
        { "spare5", [](CZantrelStruct& z) { return z.sample.spare5; } },
        { "loopTuning", [](CZantrelStruct& z) { return z.sample.loopTuning; } },
        { "ctlCount", [](CZantrelStruct& z) { return z.ctlCount; } },
        { "ctlNumber", [](CZantrelStruct& z) { return z.ctlNumber; } },
        { "progTune", [](CZantrelStruct& z) { return z.progTune; } },
        { "ampEnvIntensity", [](CZantrelStruct& z) { return z.ampEnvIntensity; } },
        // EXS24, MachFive, Zorazid and Kurzweil zones.
        { "xfadeLength", [](CZantrelStruct& z) { return z.xfadeLength; } },
        { "groupOutput", [](CZantrelStruct& z) { return z.groupOutput; } },
        { "groupIndex", [](CZantrelStruct& z) { return z.groupIndex; } },
        { "releaseTriggerTime", [](CZantrelStruct& z) { return z.releaseTriggerTime; } },
        { "keySwitchLow", [](CZantrelStruct& z) { return z.keySwitchLow; } },
        { "keySwitchHigh", [](CZantrelStruct& z) { return z.keySwitchHigh; } },
        { "bendCriterion", [](CZantrelStruct& z) { return z.bendCriterion; } },
        { "bendLow", [](CZantrelStruct& z) { return z.bendLow; } },
        { "bendHigh", [](CZantrelStruct& z) { return z.bendHigh; } },
        { "spareF", [](CZantrelStruct& z) { return z.spareF; } },
        { "spareT", [](CZantrelStruct& z) { return z.spareT; } },
        { "spareU", [](CZantrelStruct& z) { return z.spareU; } },
        { "spareV", [](CZantrelStruct& z) { return z.spareV; } },
        { "spareW", [](CZantrelStruct& z) { return z.spareW; } },
        { "groupVolumeDb", [](CZantrelStruct& z) { return z.groupVolumeDb; } },
        { "zoneVolumeDb", [](CZantrelStruct& z) { return z.zoneVolumeDb; } },
        { "lfo3.frequency", [](CZantrelStruct& z) { return z.lfo3.frequency; } },
        { "dataBytes", [](CZantrelStruct& z) { return z.sample.dataBytes; } },
        { "sampleRate", [](CZantrelStruct& z) { return z.sample.sampleRate; } },
    };
    // Set first and taken back at the end, so that both successful returns report the name as
    // known. An unknown name gives 0.0 with known false, and the caller must check known before
    // using the value.
    known = true;
    const auto found = kFields.find(name);
    if (found != kFields.end())
        return found->second(z);
    // envN.levels.i and envN.times.i: the flexible envelopes.
    if (name.size() > 10 && name.rfind("env", 0) == 0) {
        // The name is read by position. In "env1.levels.3" the digit at 3 is the envelope,
        // "levels" fills 5 to 10 and the point starts at 12; in "env1.times.3" the shorter word
        // moves the point to 11. The envelope number has to be a single digit and indexes flexEnv
        // without an offset, while the point may have several digits.
        const int index = name[3] - '0';
        const bool levels = name.compare(5, 6, "levels") == 0;
        const int point = std::stoi(name.substr(levels ? 12 : 11));
        const CEnv& env = z.flexEnv[size_t(index)];
        return levels ? env.levels[size_t(point)] : env.times[size_t(point)];
    }
    known = false;
    return 0.0;
}

// Reads a field of the file description by the name used in the "desc" tokens. It knows just the
// fields that those tokens need; another name is reported as a failure and yields 0, so a typing
// error in a script can't pass unnoticed.
double descriptionField(const CWAVFileInfo& d, const std::string& name)
{
    if (name == "channels") return d.channels;
    if (name == "loopMode") return d.loopMode;
    if (name == "loopCount") return d.loopCount;
    if (name == "sampleStart") return d.sampleStart;
    if (name == "sampleEnd") return d.sampleEnd;
    if (name == "loopStart") return d.loopStart;
    if (name == "loopEnd") return d.loopEnd;
    ADD_FAILURE() << "description field " << name;
    return 0.0;
}

// The expected value of a field's words.
double expected(const std::vector<std::string>& w, const CWAVFileInfo& missing)
{
    // The first word is the kind and the rest are its operands. Kinds such as "time" or "e3cut"
    // call the library's own conversion, so the test checks that the converter chose the right
    // table and the right index, not what the table holds. A missing operand throws through at().
    const std::string& kind = w.at(0);
    const auto n = [&](size_t i) { return std::stoi(w.at(i)); };
    if (kind == "i") return std::stod(w.at(1));
    if (kind == "d") return std::stod(w.at(1));
    if (kind == "time") return ToTime(n(1), n(2));
    // The time cut to whole milliseconds, not rounded: 0.0129 s becomes 12.9, then 12, then 0.012
    // s. The arithmetic stays in float, so that the last digits come close to those of a converter
    // working in float.
    if (kind == "mstime") return std::trunc(ToTime(n(1), n(2)) * 1000.0f) * 0.001f;
    // As "mstime", with an offset in milliseconds added before the cut. The sum is held at 0
    // first: 0.0505 s with an offset of -60 would be -0.0095 s and becomes 0, while with +20 it is
    // 0.0705 s and is cut to 0.070 s.
    if (kind == "mstimeplus") {
        const float t = std::max(ToTime(n(1), n(2)) + static_cast<float>(n(3)) * 0.001f, 0.0f);
        return std::trunc(t * 1000.0f) * 0.001f;
    }
    // Two gains, each turned into decibels and then added. The first counts only when its flag
    // word is not 0. The clamp comes after the addition, so +8 dB and +7 dB give 12 and not 15,
    // and a very low sum stops at -96.
    if (kind == "m5vol") {
        const float sum = (n(1) != 0 ? MachFiveGainToDb(std::stof(w.at(2)), 0) : 0.0f)
            + MachFiveGainToDb(std::stof(w.at(3)), 0);
        return std::clamp(sum, -96.0f, 12.0f);
    }
    if (kind == "kzcut") return GetKurzweilCutoffFreq(n(1));
    if (kind == "kzbend") return GetKurzweilBendRange(n(1));
    if (kind == "msfloat") return std::trunc(std::stof(w.at(1)) * 1000.0f) * 0.001f;
    // An on/off value: 1 when the resolved cutoff lies below 20000 and the flag word is exactly 1.
    // A cutoff of 20000 or more gives 0 whatever the flag says.
    if (kind == "stepcuton") return ScaleToCutoff(n(1), n(2)) < 20000 && n(3) == 1 ? 1 : 0;
    if (kind == "lfo") return ToLFOTime(n(1), n(2));
    if (kind == "stepcut") return ScaleToCutoff(n(1), n(2));
    // The level goes into a local first because GetRolandLevelDB takes its address.
    if (kind == "rolanddb") {
        const int32_t level = n(1);
        return GetRolandLevelDB(&level);
    }
    if (kind == "e3cut") return LookupE3Cutoff(uint8_t(n(1)));
    if (kind == "eoscut") return LookupEOSCutoff(uint8_t(n(1)));
    if (kind == "seg") return ScaleEmuSegmentTime(ToTime(n(1), 210), float(n(2)), float(n(3)));
    // The "desc" kinds stand for values that a zone takes from its sample file. The scripts can't
    // know what the library reports for a file it can't read, so they name the field and the value
    // comes from the description read in SetUp.
    if (kind == "desc") return descriptionField(missing, w.at(1));
    // Frames from the data size, at two bytes per sample: 4000 bytes in 2 channels are 4000 / 2 /
    // 2 = 1000 frames. The lower bound of 1 keeps a description with 0 channels from dividing by
    // zero.
    if (kind == "descframes") return missing.dataBytes / 2 / std::max(missing.channels, 1);
    if (kind == "descplus") return descriptionField(missing, w.at(1)) + n(2);
    if (kind == "descis") return descriptionField(missing, w.at(1)) == n(2) ? 1 : 0;
    if (kind == "descnot") return descriptionField(missing, w.at(1)) != n(2) ? 1 : 0;
    // The field of word 1, but only while the field of word 2 is not 0. "descif loopEnd loopMode"
    // gives the loop end for a looped description and 0 for one without a loop.
    if (kind == "descif") return descriptionField(missing, w.at(2)) != 0 ? descriptionField(missing, w.at(1)) : 0;
    // A kind that nobody handles is a failure in itself; the 0.0 below just gives the function
    // something to return.
    ADD_FAILURE() << "token " << kind;
    return 0.0;
}

// Checks one converted zone against its case: texts, numbers, then routings. Wrong values use
// EXPECT, so one run shows the mismatches together. The ASSERTs leave this function only, not the
// calling test, whose loop goes on with the next case.
void compareZone(CZantrelStruct& zone, const ReferenceCase& c, const CWAVFileInfo& missing, int index)
{
    for (const auto& [name, words] : c.fields) {
        if (words.at(0) == "s") {
            // A text of several words ("Refers to 2") comes back joined.
            std::string joined;
            // Starts after the kind word and puts single spaces between the words, since the
            // parser split the line at white space. A field with the lone word "s" skips the loop
            // and expects an empty text.
            for (size_t i = 1; i < words.size(); ++i)
                joined += (i > 1 ? " " : "") + words[i];
            const std::u16string text = Utf8ToWide(joined);
            // sampleFile and groupName are told apart by name; a text field with another name is
            // compared with the sample's name.
            const std::u16string& actual
                = name == "sampleFile" ? zone.sampleFile : (name == "groupName" ? zone.groupName : zone.sample.name);
            EXPECT_EQ(actual, text) << "case " << index << " " << name;
            continue;
        }
        bool known = false;
        const double actual = numericField(zone, name, known);
        ASSERT_TRUE(known) << name;
        const double want = expected(words, missing);
        // The tolerance is relative above 1 and absolute below it: 0.2 for a cutoff of 20000,
        // 0.00001 for a level of 0.5. Exact equality would fail on values that went through
        // decimal text on one side and float on the other.
        EXPECT_NEAR(actual, want, 1e-5 * std::max(1.0, std::fabs(want))) << "case " << index << " " << name;
    }
    // The count has to be checked first and has to stop the comparison. The loop runs over the
    // reference's routings, so with too few in the zone it would compare entries that the
    // converter did not fill, and surplus ones would go unseen.
    ASSERT_EQ(zone.modCount, int32_t(c.routings.size())) << "case " << index;
    for (size_t i = 0; i < c.routings.size(); ++i) {
        const CMod& m = zone.mods[i];
        // Compared as one array, so a failure prints the nine numbers side by side. The order is
        // that of ReferenceRouting::values.
        const std::array<int32_t, 9> got { m.target, m.source, m.amountMin, m.amountSpan, m.amount, m.source2,
            m.amount2Min, m.amount2Span, m.amount2 };
        EXPECT_EQ(got, c.routings[i].values) << "case " << index << " routing " << i;
        EXPECT_EQ(m.hasBreakpoints, c.routings[i].window) << "case " << index << " routing " << i;
        // Without the flag the breakpoints have no agreed value, so a difference there is not an
        // error.
        if (c.routings[i].window) {
            EXPECT_EQ(m.breakpoints, c.routings[i].breakpoints) << "case " << index << " routing " << i;
        }
    }
}

// Gives a case a buffer of its own. Positions in the case's arguments count from the start of this
// copy, not from the start of blob, and the buffer ends where the case ends, so the next case's
// bytes are not in reach.
ByteArray slice(const ByteArray& blob, const ReferenceCase& c)
{
    ByteArray bytes;
    bytes.Allocate(uint64_t(c.length));
    bytes.MoveMem(0, blob, uint64_t(c.offset), uint64_t(c.length));
    return bytes;
}

// The state shared by the tests. GoogleTest builds a new fixture for each test, so each has its
// own temporary folder and blob, and the files of one reference run can't be mistaken for those of
// another.
class ZoneReference : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reading a path that does not exist yields the description the library falls back to.
        // Most tests point their zones at files that are missing in the same way, so this
        // description is what their converters should see. The type that comes back is not used.
        int32_t type = -1;
        ReadWAVFileInfo(u"/nowhere/tone.wav", missing, type);
        // The reference takes a missing file to add no tune and to start at 0.
        ASSERT_EQ(missing.rootKey, 60);
        // These checks are fatal: when one fails in SetUp, GoogleTest skips the test body. That
        // gives one clear message instead of a long list of wrong tunings and start positions,
        // should the fallback description ever change.
        ASSERT_EQ(missing.TuneCents(), 0);
        ASSERT_EQ(missing.sampleStart, 0);
    }
    // Takes cases.bin and cases.txt from the reference script, and in the MPC test the sample
    // files as well.
    zt::TempDir dir;
    ByteArray blob;
    CWAVFileInfo missing;
    // Waveform indexes beyond a table are reported; the reference knows.
    AssertRecorder reports;
};

// The pattern that the other tests follow: run the reference, check the number of cases, set up
// the wave map that the reference assumes, then for each case cut out the bytes, fill the
// converter's ref from the arguments, convert into a new zone and compare.
TEST_F(ZoneReference, ESiVoices)
{
    const std::vector<ReferenceCase> cases = runReference("esi", dir, blob);
    // Needed because the loop below would pass without a single check if the script had failed or
    // written fewer cases.
    ASSERT_EQ(cases.size(), 200u);
    CWaveMap waves;
    // Leaves out 3, 8, 13 and so on, 200 of the 1000 indexes, so that voices also meet wave
    // numbers without an entry. The reference has to assume the same gaps.
    for (int32_t i = 0; i < 1000; ++i)
        if (i % 5 != 3)
            waves.Set(i, u"/w/" + IntToStr(i) + u".wav", u"S" + IntToStr(i), i, u"");
    for (size_t k = 0; k < cases.size(); ++k) {
        const ReferenceCase& c = cases[k];
        const ByteArray bytes = slice(blob, c);
        // The layout is worked out from the case's own bytes and has to be ready before the
        // conversion, which takes it as an argument.
        E3BankLayout layout;
        GetE3BankLayout(bytes, layout);
        ESiVoiceRef ref;
        ref.preset = c.args.at("preset");
        ref.groupModePos = c.args.at("mode");
        ref.voiceTableStart = c.args.at("voices");
        ref.voiceIndex = int32_t(c.args.at("voiceIndex"));
        ref.keyLowIndex = int32_t(c.args.at("keyLowIndex"));
        ref.keyHighIndex = int32_t(c.args.at("keyHighIndex"));
        ref.velocityLow = int32_t(c.args.at("velocityLow"));
        ref.velocityHigh = int32_t(c.args.at("velocityHigh"));
        ref.first = uint8_t(c.args.at("first"));
        // A new zone for each case, so that a field the converter fails to set shows its default
        // and not a correct value left by the case before.
        CZantrelStruct zone;
        ASSERT_EQ(GetESiParams(zone, bytes, waves, ref, layout), c.result) << "case " << k;
        // The zone's contents are compared only for result 2. With another expected result the
        // return value checked above is the whole test.
        if (c.result == 2)
            compareZone(zone, c, missing, int(k));
    }
}

TEST_F(ZoneReference, EOSVoiceZones)
{
    const std::vector<ReferenceCase> cases = runReference("eos", dir, blob);
    ASSERT_EQ(cases.size(), 200u);
    for (size_t k = 0; k < cases.size(); ++k) {
        const ReferenceCase& c = cases[k];
        const ByteArray bytes = slice(blob, c);
        // A map with a single entry, built anew for each case at the index the case names. When
        // "written" is 0 the entry exists but has an empty path, which is a different situation
        // from an index that is not in the map.
        CWaveMap waves;
        const int32_t index = int32_t(c.args.at("waveIndex"));
        waves.Set(index, c.args.at("written") ? u"/w/" + IntToStr(index) + u".wav" : u"", u"S" + IntToStr(index),
            index + 1000, u"");
        EOSZoneRef ref;
        ref.voice = c.args.at("voice");
        ref.zone = c.args.at("zone");
        ref.lowKey = int32_t(c.args.at("lowKey"));
        ref.highKey = int32_t(c.args.at("highKey"));
        ref.lowVelocity = int32_t(c.args.at("lowVelocity"));
        ref.highVelocity = int32_t(c.args.at("highVelocity"));
        CZantrelStruct zone;
        // Starts at 0 for each case, so that no value from an earlier conversion is passed on. It
        // is not compared afterwards.
        int64_t chunk = 0;
        ASSERT_EQ(GetEmuVoiceParams(zone, bytes, waves, ref, chunk), c.result) << "case " << k;
        if (c.result == 2)
            compareZone(zone, c, missing, int(k));
    }
}

// The common body of the S3000, S1000 and .akp tests. The format name goes to the script as it is,
// and here only "akp" makes a difference. A fatal failure leaves this helper and not the test,
// which does no harm because the tests do nothing after the call.
void runAkai(const std::string& format, const zt::TempDir& dir, ByteArray& blob, const CWAVFileInfo& missing)
{
    const std::vector<ReferenceCase> cases = runReference(format, dir, blob);
    ASSERT_EQ(cases.size(), 200u);
    CWaveMap waves;
    // The single sample has index 0 in both maps. The .akp entry also carries a path as its last
    // argument, which the keygroup formats leave empty.
    if (format == "akp")
        waves.Set(0, u"/nowhere/a.wav", u"A", 0, u"/nowhere/a.wav");
    else
        waves.Set(0, u"/nowhere/tone.wav", u"TONE", 0, u"");
    for (size_t k = 0; k < cases.size(); ++k) {
        const ReferenceCase& c = cases[k];
        const ByteArray bytes = slice(blob, c);
        AkaiZoneRef ref;
        ref.keygroupPos = c.args.at("keygroup");
        ref.zoneNumber = int32_t(c.args.at("zoneNumber"));
        ref.formatCode = int32_t(c.args.at("code"));
        // Filled from the arguments for .akp alone. The keygroup formats pass it with its defaults
        // and set the program and sample header positions in ref instead.
        AkaiPartSettings part;
        if (format == "akp") {
            part.midiChannel = int32_t(c.args.at("part.midiChannel"));
            part.keyLow = int32_t(c.args.at("part.keyLow"));
            part.keyHigh = int32_t(c.args.at("part.keyHigh"));
            part.level = int32_t(c.args.at("part.level"));
            part.panOffset = int32_t(c.args.at("part.panOffset"));
            part.fineTuneOffset = int32_t(c.args.at("part.fineTuneOffset"));
            part.transpose = int32_t(c.args.at("part.transpose"));
            part.isPart = int32_t(c.args.at("part.isPart"));
            part.output = int32_t(c.args.at("part.output"));
        } else {
            ref.programPos = c.args.at("program");
            ref.sampleHeaderPos = c.args.at("header");
        }
        CZantrelStruct zone;
        ASSERT_EQ(GetAkaiProgramParams(zone, bytes, ref, waves, part), c.result) << "case " << k;
        if (c.result == 2)
            compareZone(zone, c, missing, int(k));
    }
}

TEST_F(ZoneReference, EnsoniqWaveSamples)
{
    const std::vector<ReferenceCase> cases = runReference("ensoniq", dir, blob);
    ASSERT_EQ(cases.size(), 200u);
    // The reference's wave map: an empty entry and a linked partner.
    CWaveMap waves;
    waves.Set(0, u"/w/0.wav", u"S0", 0, u"");
    waves.Set(1, u"", u"", 1, u"");
    waves.Set(2, u"/w/2.wav", u"S2", 2, u"");
    // Text in place of a path: this entry points to entry 2. Zones that keep this text are the
    // reason why compareZone joins the words of a text field again.
    waves.Set(3, u"Refers to 2", u"", 3, u"");
    waves.Set(4, u"/w/4.wav", u"S4", 4, u"");
    for (size_t k = 0; k < cases.size(); ++k) {
        const ReferenceCase& c = cases[k];
        const ByteArray bytes = slice(blob, c);
        EnsoniqZoneRef ref;
        // Fixed positions within the case's bytes. The reference has to place its layer and wave
        // records at 700 and 1000, so a change on one side needs the same change on the other.
        ref.layerPos = 700;
        ref.wavePos = 1000;
        ref.sampleNumber = int32_t(c.args.at("sampleNumber"));
        ref.fileEntry = int32_t(c.args.at("fileEntry"));
        ref.keyLow = int32_t(c.args.at("keyLow"));
        ref.keyHigh = int32_t(c.args.at("keyHigh"));
        ref.rootKey = int32_t(c.args.at("rootKey"));
        ref.pitch = int32_t(c.args.at("pitch"));
        ref.patchSelect = int32_t(c.args.at("patchSelect"));
        CZantrelStruct zone;
        ASSERT_EQ(GetEnsoniqParams(zone, bytes, waves, ref), c.result) << "case " << k;
        if (c.result == 2)
            compareZone(zone, c, missing, int(k));
    }
}

TEST_F(ZoneReference, RolandPartials)
{
    const std::vector<ReferenceCase> cases = runReference("roland", dir, blob);
    ASSERT_EQ(cases.size(), 200u);
    // Sample numbers 0 .. 9, their files missing.
    CWaveMap waves;
    for (int32_t i = 0; i < 10; ++i)
        waves.Set(i, u"/nowhere/" + IntToStr(i) + u".wav", u"R" + IntToStr(i), i, u"");
    for (size_t k = 0; k < cases.size(); ++k) {
        const ReferenceCase& c = cases[k];
        const ByteArray bytes = slice(blob, c);
        RolandZoneRef ref;
        // The patch and tone records sit at fixed places in each case; the partial's position
        // varies and comes with the arguments.
        ref.patchPos = 100;
        ref.tonePos = 400;
        ref.partialPos = c.args.at("partial");
        ref.keyLowIndex = int32_t(c.args.at("keyLowIndex"));
        ref.keyHighIndex = int32_t(c.args.at("keyHighIndex"));
        ref.zoneTuneFlag = uint8_t(c.args.at("zoneTuneFlag"));
        ref.midiChannel = int32_t(c.args.at("midiChannel"));
        CZantrelStruct zone;
        ASSERT_EQ(GetRolandParams(zone, bytes, waves, ref), c.result) << "case " << k;
        if (c.result == 2)
            compareZone(zone, c, missing, int(k));
    }
}

TEST_F(ZoneReference, SampleCellRectangles)
{
    const std::vector<ReferenceCase> cases = runReference("samplecell", dir, blob);
    ASSERT_EQ(cases.size(), 200u);
    CWaveMap waves;
    // Three kinds of entry: a path with a drive letter and no folder separator, an entry with
    // neither path nor name, and an ordinary path to a missing file.
    waves.Set(0, u"C:cell.wav", u"CELL", 0, u"");
    waves.Set(1, u"", u"", 1, u"");
    waves.Set(2, u"/nowhere/cell.wav", u"X", 2, u"");
    // Eight layers of 128 keys by 128 velocities with six values per cell, 786432 numbers or 3 MB.
    // It is allocated once for the whole test because filling it for each of the 200 cases would
    // cost far more than the conversions need.
    std::vector<int32_t> table(size_t(8) * 128 * 128 * 6, 0);
    for (size_t k = 0; k < cases.size(); ++k) {
        const ReferenceCase& c = cases[k];
        const ByteArray bytes = slice(blob, c);
        SampleCellZoneRef ref;
        // Goes through the layers in turn, so each of the eight gets 25 of the 200 cases.
        ref.layer = int32_t(k % 8);
        ref.keyLow = int32_t(c.args.at("keyLow"));
        ref.keyHigh = int32_t(c.args.at("keyHigh"));
        ref.velocityLow = int32_t(c.args.at("velocityLow"));
        ref.velocityHigh = int32_t(c.args.at("velocityHigh"));
        ref.paramPos = 800;
        ref.midiChannel = int32_t(c.args.at("midiChannel"));
        // The first of the six values in the cell at the rectangle's low key and high velocity.
        // The table is not cleared between cases; that works for a cell used twice because each
        // case writes the same three slots, 0, 1 and 4, again.
        const size_t cell = size_t(FlatIndex4(ref.layer, ref.keyLow, ref.velocityHigh, 0));
        table[cell] = 600;
        table[cell + 1] = 700;
        table[cell + 4] = int32_t(c.args.at("index"));
        CZantrelStruct zone;
        ASSERT_EQ(GetSampleCellParams(zone, bytes, table, waves, ref), c.result) << "case " << k;
        if (c.result == 2)
            compareZone(zone, c, missing, int(k));
    }
}

// The script is told the format by names of its own: "akai240" for S3000 and "akai112" for S1000
// keygroups. Apart from that name the two tests run the same code.
TEST_F(ZoneReference, S3000KeygroupZones) { runAkai("akai240", dir, blob, missing); }
TEST_F(ZoneReference, S1000KeygroupZones) { runAkai("akai112", dir, blob, missing); }
TEST_F(ZoneReference, AkpZones) { runAkai("akp", dir, blob, missing); }

TEST_F(ZoneReference, NNXTZones)
{
    const std::vector<ReferenceCase> cases =
        runReference("nnxt", dir, blob, "sampleimport/formats/nnxt/tests/data/nnxt_reference.py");
    ASSERT_EQ(cases.size(), 200u);
    // The reference takes a missing file to keep no loop of its own.
    ASSERT_EQ(missing.loopCount, 0);
    for (size_t k = 0; k < cases.size(); ++k) {
        const ReferenceCase& c = cases[k];
        const ByteArray bytes = slice(blob, c);
        NNXTZoneRef ref;
        ref.groupTablePos = c.args.at("groups");
        ref.groupRecordSize = int32_t(c.args.at("width"));
        ref.zonePos = c.args.at("zone");
        ref.waveMapIndex = int32_t(c.args.at("wave"));
        // Neither file exists; the argument decides only the extension, so cases differ in whether
        // the path names a .wav or an .aif. No wave map is needed, as the path and the name go
        // straight into ref.
        ref.samplePath = c.args.at("wav") ? u"/nowhere/zone.wav" : u"/nowhere/zone.aif";
        ref.sampleName = u"Zone";
        CZantrelStruct zone;
        ASSERT_EQ(GetNNXTParams(zone, bytes, ref), c.result) << "case " << k;
        if (c.result == 2)
            compareZone(zone, c, missing, int(k));
    }
}

TEST_F(ZoneReference, LM4Pads)
{
    const std::vector<ReferenceCase> cases =
        runReference("lm4", dir, blob, "sampleimport/formats/lm4/tests/data/lm4_reference.py");
    ASSERT_EQ(cases.size(), 200u);
    CWaveMap waves;
    for (int32_t i = 0; i < 10; ++i)
        waves.Set(i, u"/kit/S" + IntToStr(i) + u".wav", u"S" + IntToStr(i), i, u"");
    for (size_t k = 0; k < cases.size(); ++k) {
        const ReferenceCase& c = cases[k];
        const ByteArray bytes = slice(blob, c);
        // Begins with one empty field so that back() is valid for the first character, and each
        // comma opens the next. "a,,b" gives "a", "" and "b", and an empty line gives one empty
        // field, so empty columns keep their place.
        StringVector fields(1);
        for (uint64_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == ',')
                fields.emplace_back();
            else
                fields.back() += char16_t(bytes[i]);
        }
        CZantrelStruct zone;
        ASSERT_EQ(GetLM4Params(zone, fields, waves), c.result) << "case " << k;
        if (c.result == 2)
            compareZone(zone, c, missing, int(k));
    }
}

TEST_F(ZoneReference, DrovaneMapEntries)
{
    const std::vector<ReferenceCase> cases =
        runReference("drovane", dir, blob, "sampleimport/formats/drovane/tests/data/drovane_reference.py");
    ASSERT_EQ(cases.size(), 200u);
    CWaveMap waves;
    // The entries share the name "W", so the name can't tell them apart. Entry 1 is the only one
    // with a path as its last argument.
    for (int32_t i = 0; i < 5; ++i)
        waves.Set(i, u"/w/" + IntToStr(i) + u".wav", u"W", i, i == 1 ? u"/maps/Known.wav" : u"");
    for (size_t k = 0; k < cases.size(); ++k) {
        const ReferenceCase& c = cases[k];
        const ByteArray bytes = slice(blob, c);
        // A case holds the map's bytes first and the entry's bytes after them, and "header" is the
        // length of the first part: with 40 in a case of 100 bytes, map gets 40 and entry 60. The
        // converter takes them the other way round, entry before map.
        const uint64_t header = uint64_t(c.args.at("header"));
        ByteArray map, entry;
        map.Allocate(header);
        map.MoveMem(0, bytes, 0, header);
        entry.Allocate(bytes.size() - header);
        entry.MoveMem(0, bytes, header, bytes.size() - header);
        DrovaneEntryRef ref;
        ref.mapFolder = u"/nonexistent";
        ref.byteOrder = int32_t(c.args.at("order"));
        ref.waveIndex = int32_t(c.args.at("waveIndex"));
        ref.lowKey = int32_t(c.args.at("lowKey"));
        ref.highKey = int32_t(c.args.at("highKey"));
        CZantrelStruct zone;
        ASSERT_EQ(GetDrovaneMapParams(zone, entry, map, waves, ref), c.result) << "case " << k;
        // The reference marks cases with "resultOnly" when it vouches for the return value but not
        // for the fields; those are left out of the field comparison even with result 2.
        if (c.result == 2 && c.args.count("resultOnly") == 0)
            compareZone(zone, c, missing, int(k));
    }
}

TEST_F(ZoneReference, EXSZones)
{
    const std::vector<ReferenceCase> cases =
        runReference("exs", dir, blob, "sampleimport/formats/exs/tests/data/exs_reference.py");
    ASSERT_EQ(cases.size(), 200u);
    CWaveMap waves;
    for (int32_t i = 0; i < 4; ++i)
        waves.Set(i, u"/w/Zone" + IntToStr(i) + u".wav", u"", i, u"/nowhere/zone" + IntToStr(i) + u".wav");
    for (size_t k = 0; k < cases.size(); ++k) {
        const ReferenceCase& c = cases[k];
        const ByteArray bytes = slice(blob, c);
        // Filled by position, so the order zone, group, sample, number must follow the order of
        // the members in EXSZoneRef.
        const EXSZoneRef ref { int32_t(c.args.at("zone")), int32_t(c.args.at("group")), int32_t(c.args.at("sample")),
            int32_t(c.args.at("number")) };
        CZantrelStruct zone;
        ASSERT_EQ(GetEXSParams2(zone, bytes, waves, ref, CEXSParams {}), c.result) << "case " << k;
        // Compared whatever the result is, unlike in the tests above, so the reference also has to
        // state the fields that a zone holds after a result other than 2.
        compareZone(zone, c, missing, int(k));
    }
}

TEST_F(ZoneReference, MachFiveKeygroups)
{
    const std::vector<ReferenceCase> cases =
        runReference("machfive", dir, blob, "sampleimport/formats/machfive/tests/data/machfive_reference.py");
    ASSERT_EQ(cases.size(), 200u);
    // The reference takes a missing file to keep no loop, its loop end past
    // the first 32 frames.
    ASSERT_EQ(missing.loopMode, 0);
    // A shorter fallback loop end would give the cases other loop values than the reference worked
    // out.
    ASSERT_GE(missing.loopEnd, 32);
    for (size_t k = 0; k < cases.size(); ++k) {
        const ReferenceCase& c = cases[k];
        const ByteArray bytes = slice(blob, c);
        // The first "perf" bytes of a case form one buffer and the rest the other. They are split
        // here because the converter takes them as separate arguments.
        const uint64_t perfBytes = uint64_t(c.args.at("perf"));
        ByteArray perf, image;
        perf.Allocate(perfBytes);
        perf.MoveMem(0, bytes, 0, perfBytes);
        image.Allocate(bytes.size() - perfBytes);
        image.MoveMem(0, bytes, perfBytes, bytes.size() - perfBytes);
        MachFiveZoneRef ref;
        ref.sampleFolder = u"/nowhere/m5";
        ref.keygroupPos = 2700;
        ref.sampleRecordPos = 3300;
        ref.sampleIndex = int32_t(c.args.at("index"));
        ref.sampleCount = int32_t(c.args.at("count"));
        CZantrelStruct zone;
        ASSERT_EQ(GetMachFiveParams(zone, image, perf, ref), c.result) << "case " << k;
        compareZone(zone, c, missing, int(k));
    }
}

TEST_F(ZoneReference, ZorazidKitLayers)
{
    const std::vector<ReferenceCase> cases =
        runReference("zorazid", dir, blob, "sampleimport/formats/zorazid/tests/data/zorazid_reference.py");
    ASSERT_EQ(cases.size(), 200u);
    // A loop in the fallback description would end up in the zones, where the reference does not
    // expect one.
    ASSERT_EQ(missing.loopCount, 0);
    for (size_t k = 0; k < cases.size(); ++k) {
        const ReferenceCase& c = cases[k];
        const ByteArray bytes = slice(blob, c);
        // The kit is text, and each byte becomes one character without any decoding, so positions
        // in the string equal positions in the case's bytes.
        std::u16string kit;
        for (uint64_t i = 0; i < bytes.size(); ++i)
            kit += char16_t(bytes[i]);
        ZorazidLayerRef ref;
        ref.samplePath = u"/nowhere/kit/s.wav";
        ref.waveMapIndex = int32_t(c.args.at("wave"));
        ref.cellCursor = int32_t(c.args.at("cell"));
        ref.layerCursor = int32_t(c.args.at("layer"));
        CZantrelStruct zone;
        ASSERT_EQ(GetZorazidCellParams(zone, kit, ref), c.result) << "case " << k;
        compareZone(zone, c, missing, int(k));
    }
}

TEST_F(ZoneReference, KurzweilLayerRectangles)
{
    const std::vector<ReferenceCase> cases =
        runReference("kurzweil", dir, blob, "sampleimport/formats/kurzweil/tests/data/kurzweil_reference.py");
    ASSERT_EQ(cases.size(), 200u);
    // Two entries share the name "PIANO" but differ in index and path, so a lookup by name alone
    // would not tell them apart.
    CWaveMap waves;
    waves.Set(200, u"/k/a.wav", u"PIANO", 200, u"");
    waves.Set(201, u"/k/b.wav", u"PIANO", 201, u"");
    waves.Set(202, u"/k/c.wav", u"SOLO", 202, u"");
    // One table serves the whole test, which is why it must be reset at the end of each round.
    auto table = std::make_unique<KurzweilZoneTable>();
    for (size_t k = 0; k < cases.size(); ++k) {
        const ReferenceCase& c = cases[k];
        const ByteArray bytes = slice(blob, c);
        const auto arg = [&](const char* name) { return int32_t(c.args.at(name)); };
        const KurzweilRectangle r { 0, arg("lowKey"), arg("highKey"), arg("lowVelocity"), arg("highVelocity") };
        // The six values of a cell in the order the converter expects. They go into the cell at
        // the rectangle's low key and low velocity, where the SampleCell test uses the high
        // velocity. The 0 in cell() matches the first member of the rectangle.
        const int32_t values[6] = { arg("id"), arg("layer"), arg("entry"), arg("layout"), arg("keymap"), arg("program") };
        std::copy(values, values + 6, table->cell(0, r.lowKey, r.lowVelocity));
        CZantrelStruct zone;
        ASSERT_EQ(GetKurzweilParams2(zone, bytes, *table, waves, r), c.result) << "case " << k;
        if (c.result == 2)
            compareZone(zone, c, missing, int(k));
        // Empties the table for the next case, since rectangles differ in place and an old cell
        // would otherwise still be there.
        table->Reset();
    }
}

TEST_F(ZoneReference, MPCPadLayers)
{
    const std::vector<ReferenceCase> cases =
        runReference("mpc", dir, blob, "sampleimport/formats/mpc/tests/data/mpc_reference.py");
    ASSERT_EQ(cases.size(), 200u);
    // Five samples; the fourth's file is missing.
    CWaveMap waves;
    for (int32_t i = 0; i < 5; ++i) {
        // Real files in the test's own folder, so that zones here also take values from a readable
        // sample. They have to exist before the first conversion. The pad names do not clash with
        // the script's cases.bin and cases.txt.
        const std::filesystem::path wav = dir / ("pad" + std::to_string(i) + ".wav");
        if (i != 3)
            writePlainWav(wav, 1000);
        // The map index runs from 0 to 4 while the number given as fourth argument runs from 10 to
        // 14, so a mix-up of the two can't go unnoticed.
        waves.Set(i, u16(wav), u"PAD" + IntToStr(i), 10 + i, u"");
    }
    for (size_t k = 0; k < cases.size(); ++k) {
        const ReferenceCase& c = cases[k];
        const ByteArray bytes = slice(blob, c);
        MPCZoneRef ref;
        ref.singleSample = int32_t(c.args.at("single"));
        ref.padPos = 100;
        ref.layerPos = 300;
        ref.keyLow = int32_t(c.args.at("lowKey"));
        ref.keyHigh = int32_t(c.args.at("highKey"));
        ref.velocityLow = int32_t(c.args.at("lowVelocity"));
        ref.velocityHigh = int32_t(c.args.at("highVelocity"));
        CZantrelStruct zone;
        ASSERT_EQ(GetMPCParams(zone, bytes, waves, ref), c.result) << "case " << k;
        if (c.result == 2)
            compareZone(zone, c, missing, int(k));
    }
}

TEST_F(ZoneReference, HALionFirstGenerationZones)
{
    const std::vector<ReferenceCase> cases =
        runReference("halion", dir, blob, "sampleimport/formats/halion/tests/data/halion_reference.py");
    ASSERT_EQ(cases.size(), 200u);
    CWaveMap waves;
    for (int32_t i = 0; i < 4; ++i)
        waves.Set(i, u"/w/Zone" + IntToStr(i) + u".wav", u"", i, u"/nowhere/h/zone" + IntToStr(i) + u".wav");
    for (size_t k = 0; k < cases.size(); ++k) {
        const ReferenceCase& c = cases[k];
        const ByteArray bytes = slice(blob, c);
        // A local of its own for each case, so the position starts from the reference's argument
        // each time.
        int64_t zonePos = c.args.at("zone");
        CZantrelStruct zone;
        ASSERT_EQ(GetHALionParams2(zone, bytes, waves, zonePos, 0), c.result) << "case " << k;
        // Done for every result, as in the EXS24, MachFive and Zorazid tests.
        compareZone(zone, c, missing, int(k));
    }
}

} // namespace
} // namespace morvex::test
