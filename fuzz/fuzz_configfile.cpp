// SPDX-License-Identifier: Apache-2.0
// The configuration-file decoder: arbitrary bytes as the three files the wizard's pre-check reads
// from a controller ("@CNF_RAW_COM", "@CNF_BACKPRM", "@DAT_OPTION"), decoded in reading order
// into one set of values. A file too short for a field may only fail with "subscript out of
// range"; the fields read before it keep their new values and the others their old ones.

#include "app/PlatformServices.h"
#include "controller/CaoError.h"
#include "wizard/ConfigFiles.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

using namespace velmora;

namespace
{

// The overflow diagnostics of the decoder go nowhere.
class QuietOutput final : public DebugOutput
{
public:
    void write(const QString &) override {}
};

bool sameConfig(const WizardConfig &a, const WizardConfig &b)
{
    return a.SerialPermission == b.SerialPermission && a.EthernetPermission == b.EthernetPermission &&
           a.RunAuthorityHolder == b.RunAuthorityHolder && a.RunAuthorityAddress == b.RunAuthorityAddress &&
           a.RemoteMultiOption == b.RemoteMultiOption && a.RemoteOption == b.RemoteOption &&
           a.MultiOption == b.MultiOption;
}

// "@CNF_BACKPRM" is large: most inputs carry a short head that is padded out to a chosen size,
// so that the fields near its end are reached.
QByteArray makeFile(FuzzedDataProvider &in)
{
    const std::string head = in.ConsumeRandomLengthString(512);
    QByteArray bytes(head.data(), qsizetype(head.size()));
    if (in.ConsumeBool()) {
        const int size = in.ConsumeIntegralInRange<int>(23960, 24000);
        if (bytes.size() < size)
            bytes.append(QByteArray(size - bytes.size(), char(in.ConsumeIntegral<uint8_t>())));
        // the run authority bytes themselves
        for (int offset = 23972; offset < 23980 && offset < bytes.size(); ++offset)
            bytes[offset] = char(in.ConsumeIntegral<uint8_t>());
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QuietOutput quiet;
    static const bool installed = [] {
        Services s;
        s.debugOutput = &quiet;
        installServices(s);
        return true;
    }();
    (void)installed;

    FuzzedDataProvider in(data, size);
    WizardConfig config;
    config.SerialPermission = 7; // earlier values, to see what a decode keeps
    config.RemoteOption = 9;
    for (const char *name : {kCnfRawCom, kCnfBackPrm, kDatOption}) {
        const QByteArray bytes = makeFile(in);
        const WizardConfig before = config;
        try {
            DecodeConfigFile(QString::fromLatin1(name), bytes, config);
        } catch (const cao::CaoError &e) {
            if (e.number() != cao::err::SubscriptOutOfRange)
                std::abort();
            // a file that fails before its first field changes nothing
            if (bytes.size() <= 10 && !sameConfig(before, config))
                std::abort();
        }
        if (config.RunAuthorityHolder < 0 || config.RunAuthorityHolder > 0xFFFF)
            std::abort();
        if (config.RemoteMultiOption < 0 || config.RemoteMultiOption > 255 || config.MultiOption < 0 ||
            config.MultiOption > 255)
            std::abort();
    }
    return 0;
}
