/*
 * Writes the start criteria of a group, one element per call. WriteStartCriterion tries the key
 * switch, the controller list and the cycle in that order, writes the first one still due and
 * returns. Progress is kept in the caller's state, so repeated calls with the same zone, lists and
 * state walk through the criteria until the answer is false.
 */
#include "sampleimport/writer/start_criteria.h"

#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/xml_emitter.h"
#include "sampleimport/writer/zantrel_struct.h"

namespace morvex {

namespace {

void closeCriterion(CTextBuffer& body)
{
    AddValue(body, u"nextCriteria", u"and");
    body.Append(u"</StartCriteria>").Append(kLineEnd);
}

} // namespace

void OpenStartCriteria(CZantrel&, CTextBuffer& buffer, int32_t count)
{
    OpenElement(buffer, u"StartCriteria", count, u"", u"0.70", kElementNamed);
}

bool WriteStartCriterion(CZantrel& writer, const CZantrelStruct& zone, CTextBuffer& body, int32_t count,
                         StartCriteriaState& state, const int32_t (&controllers)[32], const int32_t (&lows)[32],
                         const int32_t (&highs)[32])
{
    WriteLog(u"In SCMap");
    // A high key of 0 or less means no key switch, whatever the low key holds.
    if (zone.keySwitchHigh > 0 && state.written[0] == 0) {
        OpenStartCriteria(writer, body, count);
        AddValue(body, u"mode", u"on_key");
        AddValue(body, u"key_min", IntToStr(zone.keySwitchLow));
        AddValue(body, u"key_max", IntToStr(zone.keySwitchHigh));
        closeCriterion(body);
        state.written[0] = 1;
        return true;
    }
    // The position comes from the caller's state; past the lists there is
    // no entry to write.
    if (state.position >= 0 && state.position < 32 && controllers[state.position] > 0) {
        const int32_t p = state.position;
        OpenStartCriteria(writer, body, count);
        AddValue(body, u"mode", u"on_controller");
        // The number wraps at 256, so 300 is written as 44.
        AddValue(body, u"controller", IntToStr(controllers[p] % 256));
        AddValue(body, u"cc_min", IntToStr(lows[p]));
        AddValue(body, u"cc_max", IntToStr(highs[p]));
        closeCriterion(body);
        // The position advances only after a write. An entry of 0 or less therefore stops the
        // list: later calls meet it again and go on to the cycle.
        ++state.position;
        return true;
    }
    if (zone.cycleClass != 0 && zone.cycleMode != 2 && state.written[2] == 0) {
        OpenStartCriteria(writer, body, count);
        if (zone.cycleClass > 0 && (zone.cycleMode == 0 || zone.cycleMode == 1)) {
            AddValue(body, u"mode", zone.cycleMode == 0 ? u"cycle_round_robin" : u"cycle_random");
            // Classes count from 1 in the zone and from 0 in the text, so class 3 is written as
            // "2".
            AddValue(body, u"cycleClass", IntToStr(zone.cycleClass - 1));
        }
        closeCriterion(body);
        state.written[2] = 1;
        return true;
    }
    return false;
}

} // namespace morvex
