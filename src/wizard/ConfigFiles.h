// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "WizardConnection.h"

#include <QString>

namespace velmora
{

// Names of the controller's configuration files the pre-check reads, in reading order.
inline constexpr const char *kCnfRawCom = "@CNF_RAW_COM";
inline constexpr const char *kCnfBackPrm = "@CNF_BACKPRM";
inline constexpr const char *kDatOption = "@DAT_OPTION";

// b0 + b1*256 + b2*65536 + b3*16777216 in signed 32-bit arithmetic, b0 the lowest offset. A most
// significant byte of 0x80 or more overflows: one diagnostic line, and the field reads 0.
qint32 BytetoLong(quint8 b0, quint8 b1, quint8 b2, quint8 b3);

// Fetches and decodes the three configuration files on the wizard's controller, bracketed by
// "doSignal" (0, 0) before and (0, 1) after, or (0, 2) after a file that could not be read.
// True when all three were read.
bool Receive(WizardLink &link);

// Fetches and decodes one configuration file into link.config; true when read and decoded.
// The file object is removed from the controller's file collection after the read and after a failure.
bool GetFile(WizardLink &link, const QString &fileName);

// Decodes the fields of one file's bytes into config, in layout order. Throws CaoError
// (subscript out of range) when the bytes end before a field; fields decoded until then stay.
void DecodeConfigFile(const QString &fileName, const QByteArray &bytes, WizardConfig &config);

} // namespace velmora
