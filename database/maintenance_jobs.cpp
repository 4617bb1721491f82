#include "database/maintenance_jobs.h"

#include "database/database.h"
#include "database/database_service.h"
#include "database/file_scan.h"
#include "database/file_type_proxies.h"
#include "database/patch_inspection.h"
#include "database/progress_text.h"
#include "database/sound_info_mapping.h"

#include "engine/base/gui_calls.h"
#include "engine/base/message_box.h"
#include "engine/paths/path.h"
#include "engine/settings/preferences.h"
#include "sound/sound_info.h"
#include "varave/gp/clock.h"
#include "varave/gp/file_system.h"
#include "varave/gp/localisation.h"

namespace QV::DB {

namespace {

// Milliseconds of the current clock since `startMicros`.
int64_t elapsedMs(int64_t startMicros)
{
    return (currentClock().nowMicros() - startMicros) / 1000;
}

int64_t nowMicros()
{
    return currentClock().nowMicros();
}

PropertyValue itemValue(Database& db, int32_t item, const char* key)
{
    const int32_t entry = db.itemEntryForKey(item, db.keyForPath(key));
    return entry < 0 ? PropertyValue() : db.entryValue(entry);
}

bool isPatchItem(Database& db, int32_t item)
{
    for (const std::string& text : db.itemAttributes(item)) {
        if (isPatchKindName(text))
            return true;
    }
    return false;
}

} // namespace

// --- Item walks -----------------------------------------------------------------

ItemWalkJob::ItemWalkJob(UIA::ProgressIndicator* indicator) : TimerJob(indicator) {}

bool ItemWalkJob::start()
{
    examined_ = 0;
    removed_ = 0;
    return TimerJob::start();
}

void ItemWalkJob::queryFinished(std::shared_ptr<Query::Vector::Worker> result)
{
    result_ = std::move(result);
}

bool ItemWalkJob::step()
{
    const int64_t started = nowMicros();
    Database& db = Database::instance();
    if (examined_ == 0) {
        db.runQuery(Query(), *this);
        if (!result_ || result_->size() == 0)
            return false;
    }
    // The snapshot keeps the positions of items removed on the way.
    const int32_t size = result_ ? result_->size() : 0;
    while (examined_ < static_cast<uint32_t>(size)) {
        int32_t item = result_->at(static_cast<int32_t>(examined_));
        if (!keep(item)) {
            db.removeItem(item);
            ++removed_;
        }
        ++examined_;
        // ">= 1,000 ms" and "> 999 ms" are one rule on whole milliseconds.
        if (examined_ % kClockEvery == 0 && elapsedMs(started) >= kStepBudgetMs)
            return true;
    }
    return false;
}

std::string ItemWalkJob::progressText() const
{
    std::string text = GP::getLocalizationTable().translate(label());
    if (examined_ != 0)
        text += formatProgressText("(%d checked, %d removed)", examined_, removed_);
    return text;
}

void ItemWalkJob::reportProgress()
{
    if (indicator())
        indicator()->progressText(progressText());
}

bool CheckFileSystemsJob::keep(int32_t item)
{
    Database& db = Database::instance();
    // Samples stay only while the scan would enter them again.
    if (!gPreferences.dbSearchSamples && db.itemHasAttribute(item, kKindSample))
        return false;
    const PropertyValue url = itemValue(db, item, "URL");
    if (url.kind() != PropertyValue::kText || url.text().empty())
        return false;
    GP::FileName file;
    if (!file.setPathChecked(url.text()))
        return false;
    if (db.itemHasAttribute(item, kKindPreset))
        return GP::exists(file);
    return searchDBFolderIndex(BPath::fromFileName(file)) >= 0 && GP::exists(file);
}

bool RemoveDotFilesJob::keep(int32_t item)
{
    Database& db = Database::instance();
    const PropertyValue name = itemValue(db, item, "Name");
    return name.kind() == PropertyValue::kText && !name.text().empty() && name.text()[0] != '.';
}

// --- Dump import ----------------------------------------------------------------

ImportCacheFilesJob::ImportCacheFilesJob(UIA::ProgressIndicator* indicator) : TimerJob(indicator) {}

bool ImportCacheFilesJob::start()
{
    const bool factory = buildDumpImportList(list_);
    const bool demo = addDemoContentDumps(list_);
    if ((factory || demo) && compareWithCache(list_)) {
        cursor_ = 0;
        return TimerJob::start();
    }
    list_.clear();
    cursor_ = 0;
    stopped();
    return false;
}

bool ImportCacheFilesJob::step()
{
    if (cursor_ >= list_.size()) {
        writeCacheFile(list_);
        return false;
    }
    if (list_[cursor_].dirty)
        importListEntry(list_[cursor_]);
    do
        ++cursor_;
    while (cursor_ < list_.size() && !list_[cursor_].dirty);
    return true;
}

std::string ImportCacheFilesJob::progressText() const
{
    if (cursor_ >= list_.size())
        return GP::getLocalizationTable().translate("Importing patches ...");
    return formatProgressText("Importing %s ...", list_[cursor_].file.getBaseName());
}

void ImportCacheFilesJob::reportProgress()
{
    if (indicator())
        indicator()->progressText(progressText());
}

void ImportCacheFilesJob::stopped()
{
    Database& db = Database::instance();
    if (!db.isReadOnly())
        db.commit();
    TimerJob::stopped();
}

// --- Saving attributes into patch files -------------------------------------------

SaveZantrelFilesJob::SaveZantrelFilesJob(UIA::ProgressIndicator* indicator, std::vector<int32_t> items)
    : TimerJob(indicator), items_(std::move(items))
{
}

bool SaveZantrelFilesJob::start()
{
    handled_ = 0;
    cursor_ = 0;
    end_ = items_.size();
    if (items_.size() >= kSteppedFrom)
        return TimerJob::start();
    for (; cursor_ < end_; ++cursor_) {
        save(items_[cursor_]);
        ++handled_;
    }
    stopped();
    return false;
}

bool SaveZantrelFilesJob::step()
{
    const int64_t started = nowMicros();
    while (cursor_ < end_) {
        save(items_[cursor_++]);
        ++handled_;
        if (handled_ % kClockEvery == 0 && elapsedMs(started) > 999)
            break;
    }
    return cursor_ < end_;
}

void SaveZantrelFilesJob::save(int32_t item)
{
    Database& db = Database::instance();
    GP::FileName file;
    file.setPath(itemValue(db, item, "URL").text());
    if (file.kind() != GP::FileName::kFile || !GP::exists(file) || !isPatchItem(db, item))
        return;
    SND::SoundInfo info;
    buildSoundInfo(info, item, false);
    const int32_t code = writePatchSoundInfo(BPath::fromFileName(file), info);
    if (code == 5) {
        ++oldFormat_;
    } else if (code == 6) {
        ++newerVersion_;
    } else if (code != 0) {
        showInfoBox("Can't save " + file.getBaseName() + file.getExtension(true) + ".");
    } else {
        const boost::posix_time::ptime written = fileLastWriteTime(file);
        const PropertyValue stored = itemValue(db, item, "Date Modified");
        if (!written.is_special()
            && (stored.kind() != PropertyValue::kDateTime || stored.dateTime() != written))
            db.setItemValue(item, db.keyForPath("Date Modified"), PropertyValue(written));
    }
}

std::string SaveZantrelFilesJob::progressText() const
{
    std::string text = GP::getLocalizationTable().translate("Saving files...");
    if (handled_ != 0)
        text += "  " + formatProgressText("(%d saved)", handled_);
    return text;
}

void SaveZantrelFilesJob::reportProgress()
{
    if (indicator())
        indicator()->progressText(progressText());
}

void SaveZantrelFilesJob::stopped()
{
    TimerJob::stopped();
    const std::string text = saveFailureText(oldFormat_, newerVersion_);
    if (!text.empty())
        invokeInGuiThread([text] { showInfoBox(text); });
}

std::string saveFailureText(uint32_t oldFormat, uint32_t newerVersion)
{
    std::string text;
    if (oldFormat != 0)
        text += std::to_string(oldFormat)
            + " file(s) in Zantrel 1.x format could not be saved.\n"
              "Adding attributes to those files is not supported.\n";
    if (oldFormat != 0 && newerVersion != 0)
        text += "\n\n";
    if (newerVersion != 0)
        text += std::to_string(newerVersion)
            + " file(s) could not be saved because they were written by a newer version of the application.\n"
              "Please update your copy to add attributes to those patches.";
    return text;
}

// --- Update -----------------------------------------------------------------------

UpdateZantrelJob::UpdateZantrelJob(UIA::ProgressIndicator* indicator, bool userOnly)
    : AggregatedTimerJob(indicator)
{
    auto* check = new CancelableJob0<CheckFileSystemsJob>(indicator);
    addJob(check, true);
    children_.push_back(check);
    auto* scan = new CancelableJob1<SearchFilesJob>(indicator, userOnly);
    addJob(scan, true);
    children_.push_back(scan);
    auto* dots = new CancelableJob0<RemoveDotFilesJob>(indicator);
    addJob(dots, true);
    children_.push_back(dots);
}

void UpdateZantrelJob::cancel()
{
    CancelableJobBase::cancel();
    for (CancelableJobBase* child : children_)
        child->cancel();
}

} // namespace QV::DB
