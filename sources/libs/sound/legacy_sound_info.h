#pragma once
// The reader of older sound-info documents (root "QV_DOC_HEADER"), which
// describe a sound by three fixed attribute groups whose values are checked
// against a fixed vocabulary before they become attribute words. Read only:
// nothing writes this form.

#include "sound/sound_info.h"

#include "varave/qvxml/qvxml.h"

namespace QV::SND {

// Fills the nine word sets of the legacy vocabulary. Called once at the
// content database's start, before any document is read; a second call
// changes nothing, and concurrent calls are safe. A document read before the
// vocabulary is filled keeps no value words.
void fillLegacyVocabulary();

// Reads a legacy document's root element into the record (readSoundInfo has
// cleared it, checked "doc_version" and set legacyModules). False when a
// group or element at a fixed position is missing or misnamed, a
// "TechnicalProperties" lacks "NumInputs" or "NumOutputs", or a second "info"
// holds a child other than "attribute"; what was read before stays.
bool readLegacySoundInfo(SoundInfo& info, const XML::XmlNode& root);

} // namespace QV::SND
