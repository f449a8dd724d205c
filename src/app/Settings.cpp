// SPDX-License-Identifier: Apache-2.0
#include "Settings.h"

#include "controller/CaoError.h"
#include "controller/Variant.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <memory>

namespace velmora {

namespace {

QString g_folder;

std::unique_ptr<QSettings> open()
{
    auto s = std::make_unique<QSettings>(SettingsFilePath(), QSettings::IniFormat);
    s->beginGroup(QStringLiteral("Settings"));
    return s;
}

} // namespace

QString SettingsFilePath()
{
    QString folder = g_folder;
    if (folder.isEmpty()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Velmora");
        if (qEnvironmentVariableIsSet("VELMORA_SETTINGS_DIR"))
            folder = qEnvironmentVariable("VELMORA_SETTINGS_DIR");
    }
    return folder + QStringLiteral("/Velmora.ini");
}

void SetSettingsFolder(const QString &folder)
{
    g_folder = folder;
}

QString GetSetting(const QString &key, const QString &defaultValue)
{
    const auto s = open();
    const QVariant v = s->value(key);
    if (!v.isValid())
        return defaultValue;
    return v.toString();
}

void SaveSetting(const QString &key, const QString &value)
{
    QDir().mkpath(QFileInfo(SettingsFilePath()).absolutePath());
    const auto s = open();
    s->setValue(key, value);
    s->sync();
}

bool HasSetting(const QString &key)
{
    return open()->contains(key);
}

void DeleteSetting(const QString &key)
{
    const auto s = open();
    s->remove(key);
    s->sync();
}

bool SettingToBool(const QString &text)
{
    return cao::Variant(text).toBool();
}

} // namespace velmora
