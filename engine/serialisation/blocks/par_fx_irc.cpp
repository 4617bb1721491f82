/*
 * Adds the impulse-response file to the plain parameters that the base class stores. Writing turns
 * the path into a file reference with a flag and reading turns it back, while finishRead bounds
 * the block size and may point the path at the current program's folder.
 * resolveImpulseResponsePath needs irPath and irPathFlag together, as the flag decides whether the
 * folder is considered.
 */
#include "engine/serialisation/blocks/par_fx_irc.h"

#include "engine/serialisation/context.h"
#include "engine/serialisation/engine_access.h"
#include "engine/serialisation/file_table.h"

#include <algorithm>

BParFXIRC::BParFXIRC()
{
    // Each step covers half the remaining distance to -80 dB: 0, -40, -60, -70 and so on.
    static constexpr float kLevels[kEnvelopePoints]
        = {0.0f, -40.0f, -60.0f, -70.0f, -75.0f, -77.5f, -78.75f, -79.375f};
    for (int i = 0; i < kEnvelopePoints; ++i) {
        envTimes[i] = float(i) / float(kEnvelopePoints - 1);
        envLevels[i] = kLevels[i];
    }
}

void BParFXIRC::write(QV::GP::Stream& stream, SER::WriteContext& context)
{
    BParFXPart::write(stream, context);
    const int32_t flag = irPathFlag ? 1 : 0;
    const BPath common = SER::commonFilesForm(irPath, context);
    // A changed path means the common-files form applies; it is written as is, and irSavePath is
    // then ignored.
    if (!(common == irPath))
        SER::writeExtraFileReferenceAsIs(stream, common, flag, context);
    else
        SER::writeExtraFileReference(stream, irSavePath.isEmpty() ? irPath : irSavePath, flag, context);
}

void BParFXIRC::read(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext& context)
{
    BParFXPart::read(stream, stored, context);
    int32_t flag = 0;
    SER::readExtraFileReference(stream, irPath, flag, context);
    irPathFlag = flag == 1;
}

void BParFXIRC::finishRead(uint16_t, SER::ReadContext& context)
{
    convolutionBlockSize = std::clamp(convolutionBlockSize, int32_t(0), kMaxBlockSize);
    if (context.mergeShaping) {
        // Without an engine the folder is empty, so a flagged path stays if its file exists and is
        // cleared otherwise.
        const BPath folder
            = context.engine ? context.engine->impulseResponseFolder(context.currentAddress) : BPath();
        resolveImpulseResponsePath(*this, folder);
    }
}

void resolveImpulseResponsePath(BParFXIRC& block, const BPath& folder)
{
    if (block.irPath.isEmpty())
        return;
    const bool stored = block.irPath.exists();
    if (!block.irPathFlag) {
        if (!stored)
            block.irPath.clear();
        return;
    }
    BPath rebased = folder;
    const BPath name = block.irPath.leaf();
    if (folder.isEmpty() || name.isEmpty() || !rebased.append(name))
        rebased.clear();
    // The flag says the file was saved beside the instrument; while it is
    // still where it was saved and the folder holds no copy, keep it there
    // rather than lose the user's impulse.
    if (stored && (rebased.isEmpty() || !rebased.exists()))
        return;
    block.irPath = rebased;
}
