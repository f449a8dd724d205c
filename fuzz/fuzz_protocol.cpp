// SPDX-License-Identifier: Apache-2.0
// Feeds arbitrary bytes to the controller protocol's frame splitter and message decoder, as a
// receiving peer would, and checks that whatever decodes encodes back to the very same bytes.

#include "controller/CaoError.h"
#include "controller/Protocol.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

using namespace cao;
using namespace cao::proto;

namespace
{

void checkRoundTrip(const QByteArray &payload)
{
    Message message;
    try {
        message = decodePayload(payload);
    } catch (const CaoError &e) {
        if (e.number() != err::ProtocolError)
            std::abort();
        return;
    }
    // outside the try: what the decoder accepts, the encoder must take without complaint
    const QByteArray frame = encodeFrame(message);
    if (frame.mid(kHeaderBytes) != payload)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));

    // the bytes as one payload
    checkRoundTrip(input);

    // the bytes as a stream of frames
    QByteArray stream = input;
    for (;;) {
        std::optional<QByteArray> payload;
        try {
            payload = takeFrame(stream);
        } catch (const CaoError &e) {
            if (e.number() != err::ProtocolError)
                std::abort();
            break;
        }
        if (!payload)
            break;
        checkRoundTrip(*payload);
    }
    return 0;
}
