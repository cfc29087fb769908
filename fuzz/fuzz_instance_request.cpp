// The bytes a second start (or any process of this user) writes to the
// running instance's channel, arriving in pieces as a socket delivers them.

#include <vector>

#include <QString>

#include "shell/InstanceChannel.h"
#include "fuzz/FuzzSupport.h"

// Grows one buffer piece by piece and decodes after each piece until no whole request is left,
// since a piece may end inside a request or complete several. Each decoded request is encoded and
// decoded again, and must return with the same payload, tag and op and no bytes left over. Its tag
// must also survive a reply's encoding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    std::vector<uint8_t> buffer;
    volatile size_t sink = 0;
    while (!in.Empty()) {
        // The added one gives lengths of 1 to 256, so a zero length byte still asks for data.
        const std::vector<uint8_t> piece = in.Bytes(in.U8() + 1u);
        buffer.insert(buffer.end(), piece.begin(), piece.end());
        // Ends only because DecodeRequest removes each request it returns from the buffer;
        // otherwise the same one would decode forever.
        for (;;) {
            bool bad = false;
            std::optional<InstanceChannel::Request> request = InstanceChannel::DecodeRequest(buffer, bad);
            if (bad)
                return 0; // the server drops the connection
            if (!request)
                break;
            const QString text = QString::fromUtf8(reinterpret_cast<const char *>(request->payload.data()),
                                                   static_cast<qsizetype>(request->payload.size()));
            sink = sink + static_cast<size_t>(text.size());
            std::vector<uint8_t> again = InstanceChannel::EncodeRequest(*request);
            bool badAgain = false;
            const auto decoded = InstanceChannel::DecodeRequest(again, badAgain);
            fuzz::Require(decoded && !badAgain && again.empty() && decoded->payload == request->payload &&
                              decoded->tag == request->tag && decoded->op == request->op,
                          "a request does not survive its own encoding");
            fuzz::Require(InstanceChannel::DecodeReply(InstanceChannel::EncodeReply(request->tag)) == request->tag,
                          "a reply does not survive its own encoding");
        }
    }
    return 0;
}
