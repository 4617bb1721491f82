// The readers over the import library writer's instrument and bank
// documents, checked against python3's xml.etree reading of the same files:
// every entry of an object is consumed (but the few the readers do not
// know), and the values land converted as the readers' rules say.

#include "engine/patchio/textpatch/z2_readers.h"

#include "engine/model/tests/engine_test_support.h"
#include "engine/parameters/parameter_name_maps.h"
#include "engine/patchio/textpatch/tests/z2_module_oracle.h"
#include "engine/patchio/textpatch/tests/z2_oracle.h"
#include "engine/patchio/textpatch/z2_effect_readers.h"
#include "engine/patchio/textpatch/z2_modulator_readers.h"

#include <gtest/gtest.h>

namespace {

using z2test::Fields;
using z2test::OracleObject;

// Runs the patch readers on fixture documents and holds their results against an independent
// reading by the oracle. The oracle's objects carry a kind, a version, an entry list and the
// number of entries a reader should consume. For instrument and bank documents, check() passes
// them one by one to read(), which prepares a target, binds the field table to it and calls the
// matching reader. The comparison comes after the reader has run, so the target must outlive
// read(). The module test does without field tables and compares only the consumed counts of
// modulators and effects.
class Z2FixtureKeys : public enginetest::OneEngineTest {
protected:
    // Reads every object of the document with its reader into fresh objects
    // and compares the count and the fields with the oracle's.
    void check(const char* fixture, size_t minimumObjects)
    {
        const auto path = zt::sourceDir() / "sampleimport/writer/tests/fixtures" / fixture;
        const std::vector<OracleObject> objects = z2test::readOracle(path.string());
        // The lower bound keeps a fixture that yields few or no objects from passing with an empty
        // loop.
        ASSERT_GE(objects.size(), minimumObjects);
        for (const OracleObject& object : objects) {
            SCOPED_TRACE(std::string(fixture) + " " + object.kind);
            Fields fields;
            EXPECT_EQ(read(object, fields), object.used);
            // Compared before the next object is read, because later objects reuse the same slots,
            // strips and members as targets.
            z2test::expectFields(object, fields);
        }
    }

    int32_t read(const OracleObject& object, Fields& fields)
    {
        const TextPatchAttributeList& list = *object.entries;
        const std::string& kind = object.kind;
        BBank& rack = engine->rack();
        if (kind == "instrument") {
            BProgram& p = *rack.createInstrument(0);
            // The version reaches the reader through the program, not as an argument, so it is
            // stored first. A negative version leaves the default in place; cast to uint16_t, -1
            // would turn into 65535.
            if (object.version >= 0)
                p.storedVersion = uint16_t(object.version);
            fields = z2test::programFields(p);
            return SER::readInstrumentKeys(p, list, BPath());
        }
        if (kind == "group") {
            // Adds a further group for each group object. The index returned by addGroup selects
            // it, so group 0, which carries the zones, is left alone.
            BGroup& g = *holder().group(holder().addGroup(-1, nullptr, true));
            if (object.version >= 0)
                g.storedVersion = uint16_t(object.version);
            fields = z2test::groupFields(g);
            return SER::readGroupKeys(g, &rack.outputs, list);
        }
        if (kind == "zone") {
            BZone& z = *holder().zone(holder().addZone(0, nullptr));
            fields = z2test::zoneFields(z);
            return SER::readZoneKeys(z, list);
        }
        if (kind == "bank") {
            BProgramContainer& s = *rack.slot(1);
            // Raised before the call, so the reader meets a slot whose attributes are still
            // pending.
            s.attributesPending = true;
            fields = z2test::bankFields(s);
            return SER::readBankKeys(s, rack.outputs, list);
        }
        if (kind == "multi") {
            fields = z2test::multiFields(rack);
            return SER::readMultiKeys(rack, list);
        }
        if (kind == "mapping") {
            fields = z2test::mappingFields(rack.outputs);
            return SER::readPhysOutMappingKeys(rack.outputs.physOutMapping, list);
        }
        if (kind == "bus") {
            // The strip watched by the field table and the bus index given to the reader must be
            // the same, here 3.
            fields = z2test::busFields(rack.outputs.strips[3]);
            return SER::readOutputBusKeys(rack.outputs, 3, list);
        }
        if (kind == "loop") {
            // Reset for each loop object, so a value left by the previous one cannot stand in for
            // an entry that was not read.
            loop_ = BLoop();
            fields = z2test::loopFields(loop_);
            return SER::readLoopKeys(loop_, list);
        }
        if (kind == "voicegroup") {
            voices_ = BVoiceLimit();
            fields = z2test::voiceGroupFields(voices_);
            return SER::readVoiceGroupKeys(voices_, list);
        }
        if (kind == "source") {
            source_.reset();
            fields = z2test::sourceFields(source_);
            return SER::readSourceKeys(source_, list);
        }
        // A kind without a branch records a failure but does not stop the loop in check(); the
        // remaining objects are still compared.
        ADD_FAILURE() << "no reader for " << kind;
        return -1;
    }

    // The instrument that holds the groups and zones read (group 0 for the
    // zones).
    BProgram& holder()
    {
        // Created on first use and then shared. Program 128 lies apart from program 0, which
        // instrument objects create anew.
        BProgram* p = engine->rack().program(128);
        if (!p) {
            p = engine->rack().createInstrument(128);
            p->addGroup(-1, nullptr, true);
        }
        return *p;
    }

    // Targets that do not live in the rack. They are members because the field tables are
    // evaluated after read() has returned, when a local would be gone.
    BLoop loop_;
    BVoiceLimit voices_;
    BParSrcMode source_;
};

TEST_F(Z2FixtureKeys, InstrumentDocument) { check("instrument.xml", 10); }

TEST_F(Z2FixtureKeys, BankDocument) { check("bank.xml", 30); }

// The modulator and effect readers, each over the lists the grammar makes
// of one module element, consume every entry but an external source's own
// "tableOpen".
TEST_F(Z2FixtureKeys, ModuleReadersConsumeEveryEntry)
{
    buildParameterNameMap();
    BProgram& p = *engine->rack().createInstrument(0);
    // One group hosts the modules of all three fixtures; resetting slot 0 before each read gives
    // the next module a fresh target.
    BGroup& g = *p.group(p.addGroup(-1, nullptr, true));
    for (const char* fixture : {"instrument.xml", "bank.xml", "monolith.xml"}) {
        const auto path = zt::sourceDir() / "sampleimport/writer/tests/fixtures" / fixture;
        const std::vector<z2test::ModuleObject> modules = z2test::readModuleLister(path.string());
        ASSERT_GE(modules.size(), 5u) << fixture;
        for (const z2test::ModuleObject& module : modules) {
            SCOPED_TRACE(std::string(fixture) + " " + module.kind + " " + std::to_string(module.index));
            // Kept in a named local because the modulator readers take its address.
            const TextPatchPointerList targets = module.targets();
            int32_t used = -1;
            if (module.kind == "intmod") {
                used = SER::readTextInternalMod(*g.internalModulators.resetSlot(0), &targets, module.own(),
                                                module.typed());
            } else if (module.kind == "extmod") {
                // The external modulator's reader gets no typed list, so a module that had one
                // would lose it unnoticed; the test stops there instead.
                ASSERT_EQ(module.typed(), nullptr) << "an own table to join";
                used = SER::readTextExternalMod(*g.externalModulators.resetSlot(0), &targets, module.own(),
                                                module.index);
            } else {
                // Takes every kind other than the two modulators, so a new module kind needs its
                // own branch before this one.
                BParFX& slot = *g.insertEffects.resetSlot(0);
                used = SER::readTextEffect(slot, module.own(), module.typed(), BPath(), 0);
            }
            EXPECT_EQ(used, module.used);
        }
    }
    destroyParameterNameMap();
}

} // namespace
