// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

namespace velmora
{

// Gives the process-wide parts of the user interface the language of the windows: Qt's own
// texts (the standard buttons of message boxes, "OK", "Cancel", "Yes", "No") come in the
// language every lookup reads, and when that language's windows need a non-Western character
// set, family (the face the windows were given) becomes the application's font, so message
// boxes and texts drawn in the application font share the windows' face. A Western language
// gives the desktop's own font back. Does nothing when nothing changed since the last call.
void ApplyLanguageToApplication(const QString &family, int charset);

// The folder holding Qt's own translations ("qtbase_ja.qm", ...).
QString QtTranslationsFolder();

} // namespace velmora
