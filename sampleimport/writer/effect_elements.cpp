#include "sampleimport/writer/effect_elements.h"

#include "sampleimport/writer/xml_emitter.h"

#include <initializer_list>
#include <utility>

namespace morvex {

namespace {

using Pairs = std::initializer_list<std::pair<const char16_t*, const char16_t*>>;

void appendPairs(std::u16string& text, Pairs pairs)
{
    for (const auto& [name, value] : pairs)
        text += ValuePairText(name, value);
}

std::u16string element(const char16_t* name, const char16_t* version, Pairs pairs,
                       const std::u16string& nested = std::u16string())
{
    std::u16string text = std::u16string(u"<") + name + u" version=\"" + version + u"\">" + kLineEnd;
    appendPairs(text, pairs);
    text += nested;
    text += std::u16string(u"</") + name + u">" + kLineEnd;
    return text;
}

} // namespace

std::u16string EffectElementText(int32_t kind)
{
    switch (kind) {
    case 0:
    case 4:
        return element(u"FXDistortion", u"0.60",
                       {{u"bypass", u"no"}, {u"executionOrder", u"1"}, {u"outLevel", u"1"}, {u"drive", u"0.25"},
                        {u"damping", u"0"}, {u"type", u"tube"}});
    case 2:
    case 6:
        return element(u"FXLoFi", u"0.60",
                       {{u"bypass", u"no"}, {u"executionOrder", u"1"}, {u"outLevel", u"1"}, {u"bits", u"0"},
                        {u"downSample", u"0"}, {u"noiseLevel", u"0"}, {u"noiseColor", u"0"}});
    case 3:
    case 7:
        return element(u"FXStereo", u"0.70",
                       {{u"bypass", u"no"}, {u"executionOrder", u"1"}, {u"outLevel", u"1"}, {u"spread", u"0"}});
    case 10: {
        std::u16string filter = std::u16string(u"<Filter version=\"0.70\">") + kLineEnd;
        appendPairs(filter, {{u"type", u"0.5"},
                             {u"freq_1", u"250"},
                             {u"bandWidth_1", u"0.5"},
                             {u"gain_1", u"1"},
                             {u"freq_2", u"1450"},
                             {u"bandWidth_2", u"0.5"},
                             {u"gain_2", u"1"},
                             {u"freq_3", u"7500"},
                             {u"bandWidth_3", u"0.5"},
                             {u"gain_3", u"1"}});
        filter += std::u16string(u"</Filter>") + kLineEnd;
        return element(u"FXFilter", u"0.50", {{u"bypass", u"no"}, {u"executionOrder", u"1"}, {u"outLevel", u"1"}},
                       filter);
    }
    case 11:
        return element(u"FXDelay", u"0.50",
                       {{u"bypass", u"no"},
                        {u"returnLevel", u"1"},
                        {u"time", u"500"},
                        {u"feedback", u"0.40000000596046448"},
                        {u"panning", u"0.20000000298023224"},
                        {u"damping", u"0.20000000298023224"}});
    case 13:
        return element(u"FXFlanger", u"0.50",
                       {{u"bypass", u"no"}, {u"returnLevel", u"1"}, {u"depth", u"0.5"}, {u"feedback", u"0.5"},
                        {u"speed", u"0.5"}, {u"phase", u"0.25"}, {u"color", u"1.5"}});
    case 14:
        return element(u"FXPhaser", u"0.50",
                       {{u"bypass", u"no"}, {u"returnLevel", u"1"}, {u"depth", u"0.5"}, {u"feedback", u"0.25"},
                        {u"speed", u"0.60000002384185791"}, {u"phase", u"0.5"}});
    case 15:
        return element(u"FXReverb", u"0.50",
                       {{u"bypass", u"no"},
                        {u"returnLevel", u"1"},
                        {u"preDelay", u"25"},
                        {u"roomsize", u"0.75"},
                        {u"stereo", u"0.80000001192092896"},
                        {u"color", u"0.5"},
                        {u"filter", u"0.5"}});
    case 16:
    case 17:
    case 18:
        return element(u"FXShaper", u"0.60",
                       {{u"bypass", u"no"}, {u"executionOrder", u"1"}, {u"outLevel", u"1"}, {u"shape", u"0"}});
    default:
        return std::u16string();
    }
}

void AddChorusSlot(CTextBuffer& buffer, uint8_t slot)
{
    std::u16string text = std::u16string(u"<Z2_Effect index=\"") + (slot ? u"1" : u"0") + u"\" version=\"0.50\">"
        + kLineEnd;
    appendPairs(text, {{u"routersOpen", u"no"},
                       {u"classID", u"210116688"},
                       {u"bypass", u"no"},
                       {u"outLevel", u"1"},
                       {u"outLevelDry", u"1"},
                       {u"sendFXOutPartition", u"-1"}});
    text += std::u16string(u"<Chorus version=\"0.50\">") + kLineEnd;
    appendPairs(text, {{u"depth", u"0.75"}, {u"speed", u"0.85000002384185791"}, {u"phase", u"0.85000002384185791"}});
    text += std::u16string(u"</Chorus>") + kLineEnd + u"</Z2_Effect>" + kLineEnd;
    buffer.Append(text);
}

} // namespace morvex
