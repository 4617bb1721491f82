/*
 * Prepares the folders but leaves the opening to start(), so a test can place its own files in
 * them first, and closes the layer in teardown whether or not the test started it.
 */
#pragma once
// A started definitions layer on a private store: factory, user and database
// folders under a temporary folder, closed again after each test.

#include "database/attribute_definitions.h"
#include "database/database.h"
#include "database/sound_database.h"

#include "testsupport/test_support.h"
#include "varave/qvxml/init_xml.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace dbtest {

class DefinitionsTest : public ::testing::Test {
public:
    void SetUp() override
    {
        if (!QV::XML::isXmlSubsystemStarted())
            QV::XML::initXmlSubsystem(QV::XML::kXmlInterfaceVersion, QV::XML::kXmlBuildWord);
        std::filesystem::create_directories(factory());
        std::filesystem::create_directories(user());
    }
    void TearDown() override { QV::DB::closeDefinitions(); }

    void start()
    {
        QV::DB::startDefinitions("Zantrel", (dir / "zantreldb2_56").string(), factory().string() + "/",
                                 user().string() + "/", false, false);
    }
    std::filesystem::path factory() const { return dir / "Factory Content"; }
    std::filesystem::path user() const { return dir / "user"; }
    QV::DB::Database& db() { return QV::DB::Database::instance(); }
    std::vector<std::string> members(const std::string& key)
    {
        const int32_t set = db().findSet(key);
        // A missing set answers the single text "<no set>", so comparing with an expected list
        // tells it apart from a set that exists but has no members.
        return set < 0 ? std::vector<std::string>{ "<no set>" } : db().setMembers(set);
    }

    zt::TempDir dir;
};

} // namespace dbtest
