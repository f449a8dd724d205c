// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

namespace velmora {

// The per-user settings: application "Velmora", section "Settings", every value as text.
// Tests point the store at a temporary folder with SetSettingsFolder().
QString GetSetting(const QString &key, const QString &defaultValue = QString());
void SaveSetting(const QString &key, const QString &value);
bool HasSetting(const QString &key);
void DeleteSetting(const QString &key);

// Where the settings file lives; empty restores the per-user default location.
void SetSettingsFolder(const QString &folder);
QString SettingsFilePath();

// A stored flag as the runtime reads it: "True"/"False" (any case) or a number, non-zero true.
// Throws CaoError (type mismatch) for any other text.
bool SettingToBool(const QString &text);

} // namespace velmora
