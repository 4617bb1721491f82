#pragma once
// A recording ScriptHost for the script tests: it logs the removals, answers
// event statuses and linked script texts from tables the test fills, and
// keeps the library-tab flags it was given.

#include "engine/text/bstring.h"
#include "engine/script/script_host.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

class FakeScriptHost final : public ScriptHost {
public:
    void removeScriptHelpTexts(int32_t address, int32_t slot) override
    {
        calls.push_back("help " + std::to_string(address) + " " + std::to_string(slot));
    }
    void removeScriptListeners(int32_t address, int32_t slot) override
    {
        calls.push_back("listeners " + std::to_string(address) + " " + std::to_string(slot));
    }
    int32_t getEventStatus(int32_t address, int32_t eventId) override
    {
        calls.push_back("status " + std::to_string(address) + " " + std::to_string(eventId));
        const auto found = eventStatuses.find(eventId);
        return found == eventStatuses.end() ? 0 : found->second;
    }
    void setInstrumentLibraryTabFlag(int32_t address, uint8_t value) override
    {
        libraryTabFlags[address] = value;
    }
    bool loadLinkedScriptText(int32_t address, int32_t slot, BString& text) override
    {
        const auto found = linkedTexts.find({address, slot});
        if (found == linkedTexts.end())
            return false;
        text = found->second.c_str();
        return true;
    }

    std::vector<std::string> calls;
    std::map<int32_t, int32_t> eventStatuses;
    std::map<int32_t, uint8_t> libraryTabFlags;
    std::map<std::pair<int32_t, int32_t>, std::string> linkedTexts;
};
