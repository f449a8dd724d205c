// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QtGlobal>

class QLocale;

namespace velmora
{

// The Windows language id (LCID) that names the same language and region as the locale:
// ja -> 1041, en-US -> 1033, en-GB -> 2057, de-DE -> 1031, ... A known language in an unknown
// region gives the language's main id; an unknown language, and the C locale, give 1033.
qint32 WindowsLanguageId(const QLocale &locale);

} // namespace velmora
