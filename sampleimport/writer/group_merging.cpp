/*
 * Folds groups with equal checksums into the first of them, closes the gaps in the group list,
 * renumbers what remains and points the zones at the new indexes. It relies on zone l belonging to
 * group l on entry.
 */
#include "sampleimport/writer/group_merging.h"

#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/xml_emitter.h"
#include "sampleimport/writer/zantrel_writer.h"

#include <vector>

namespace morvex {

void MergeDuplicateGroups(CZantrel& writer)
{
    const int32_t groups = static_cast<int32_t>(writer.groupTexts.size());
    const int32_t zones = static_cast<int32_t>(writer.zoneTexts.size());
    if (groups == 0 || writer.groupChecksumCount != groups || zones > groups
        || groups > static_cast<int32_t>(writer.groupChecksums.size()))
        return;

    // Holds 1-based indexes, first of the earlier equal group, later of the new place. Checksums A
    // B A C give 0 0 1 0, then 1 2 1 3, so zone 2 moves to group 0 and zone 3 to group 2.
    std::vector<int32_t> dup(groups, 0);
    bool any = false;
    for (int32_t g = 0; g < groups; ++g) {
        if (dup[g] != 0)
            continue;
        for (int32_t k = g + 1; k < groups; ++k)
            if (writer.groupChecksums[k] == writer.groupChecksums[g]) {
                dup[k] = g + 1;
                any = true;
            }
    }
    if (!any)
        return;

    std::vector<bool> handled(groups, false);
    int32_t j = -1;
    for (int32_t k = 0; k < groups; ++k) {
        if (dup[k] != 0 || handled[k])
            continue;
        ++j;
        // Since j never exceeds k, moving a text down cannot overwrite one still to be visited.
        if (j != k)
            writer.groupTexts[j] = writer.groupTexts[k];
        dup[k] = j + 1;
        handled[k] = true;
        CTextBuffer& text = writer.groupTexts[j];
        SetAttrValueInt(text, u"index", j);
        if (LeftStr(GetAttrValue(text, u"name"), 6) == u"Group ")
            SetAttrValue(text, u"name", u"Group " + IntToStr(j + 1));
        for (int32_t l = 0; l < groups; ++l)
            if (!handled[l] && dup[l] == k + 1) {
                dup[l] = j + 1;
                handled[l] = true;
            }
    }
    writer.groupTexts.resize(static_cast<std::size_t>(j + 1));

    for (int32_t l = 0; l < zones; ++l)
        if (dup[l] != l + 1)
            SetAttrValueInt(writer.zoneTexts[l], u"groupIdx", dup[l] - 1);
}

} // namespace morvex
