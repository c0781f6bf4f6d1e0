/*
 * Runs the wrapped step, or opens a PlainStream without one, and decides from its result whether
 * the stream becomes an Http2Stream. Each exit hands back one StreamStep: the inner one unchanged,
 * a new one holding just the failure or the wake, or the inner one with its stream replaced.
 */
#include "protocol/h2_connect_step.h"

#include "protocol/http2_stream.h"
#include "protocol/protocol_messages.h"
#include "transfer/plain_stream.h"

namespace pmsg = protocol_messages;

StreamWrap h2ConnectStep(StreamWrap inner, HttpProtocol protocol, H2Target target, std::shared_ptr<FrameLog> log)
{
    return [inner = std::move(inner), protocol, target = std::move(target), log = std::move(log)](int fd, int wakeFd) {
        StreamStep step;
        if (inner)
            step = inner(fd, wakeFd);
        else
            step.stream = std::make_unique<PlainStream>(fd);
        if (!step.stream) {
            // Offered h2 alone, the server refused the handshake for it.
            if (step.noCommonProtocol && protocol == HttpProtocol::H2Only)
                step.error = pmsg::kNotSpoken;
            return step;
        }
        // Over TLS only the ALPN answer counts: with H2Only and "http/1.1" agreed, h2 is false and
        // the step is refused below.
        const bool h2 = target.tls ? step.alpn == "h2" : protocol == HttpProtocol::H2Only;
        if (!h2) {
            if (protocol != HttpProtocol::H2Only)
                return step;
            // A new StreamStep leaves step.stream behind, so the open connection is destroyed on
            // return.
            StreamStep refused;
            refused.ms = step.ms;
            refused.error = pmsg::kNotSpoken;
            return refused;
        }
        Result<std::unique_ptr<Http2Stream>> made = Http2Stream::create(std::move(step.stream), target, log);
        if (!made) {
            StreamStep failed;
            failed.ms = step.ms;
            failed.error = made.error().message;
            return failed;
        }
        if (step.question.empty()) {
            const long flushed = made.value()->flush(wakeFd);
            // A wake ends the attempt: made goes out of scope here, and the connection it took
            // over goes with it.
            if (flushed == ByteStream::kWoken) {
                StreamStep woken;
                woken.woken = true;
                return woken;
            }
            if (flushed < 0) {
                StreamStep failed;
                failed.ms = step.ms;
                failed.error = made.value()->lastError();
                return failed;
            }
        }
        step.stream = std::move(made.value());
        step.alpn = "h2";
        return step;
    };
}
