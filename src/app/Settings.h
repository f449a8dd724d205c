// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <optional>

namespace velmora
{

// The per-user settings: application "Velmora", section "Settings", every value as text.
// Tests point the store at a temporary folder with SetSettingsFolder().
//
// A settings file that cannot be read, or that is not INI text QSettings reads whole (UTF-16,
// a line it cannot parse), is never written: saving would drop what it could not load. Its
// values read as absent (or, for a file with a line QSettings cannot parse, as far as it reads).
QString GetSetting(const QString &key, const QString &defaultValue = QString());
void SaveSetting(const QString &key, const QString &value);
bool HasSetting(const QString &key);
void DeleteSetting(const QString &key);

// Where the settings file lives; empty restores the per-user default location, as does an
// empty VELMORA_SETTINGS_DIR.
void SetSettingsFolder(const QString &folder);
QString SettingsFilePath();

// A stored flag as the runtime reads it: "True"/"False" (any case) or a number, non-zero true.
// Throws CaoError (type mismatch) for any other text.
bool SettingToBool(const QString &text);

// What went wrong with the settings file, for the operator.
struct SettingsProblem {
    enum class Kind { Unreadable, NotIniText, NotWritable };
    Kind kind;
    QString path; // the file, or for NotWritable the file that could not be written
};

// Reads the file as the first GetSetting would and checks that it can be written, without
// writing anything; the problems found are kept for TakeSettingsProblem().
void CheckSettingsFile();

// The first problem met since the last call that has not been handed out before: each problem
// (kind and file) is handed out once in the process.
std::optional<SettingsProblem> TakeSettingsProblem();

} // namespace velmora
