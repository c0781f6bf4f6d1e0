// The counts of To new and Append over any numbers: no negative count and no
// byte range outside the received bytes may come out, and a body completed
// chunk by chunk holds exactly its announced length.
//
// The window never plans with numbers outside the functions' stated ranges: it
// refuses a failed receive (rcvLength -1), a header without a valid length and
// a negative typed count with a message first. Such numbers are skipped here.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

#include "core/limits.h"
#include "fuzz_check.h"
#include "response/append_plan.h"

namespace {

bool toNewInRange(std::int32_t rcvLength, std::int32_t bodyStart, std::int32_t contentLength)
{
    return bodyStart >= 0 && bodyStart <= rcvLength && contentLength >= 0;
}

bool appendInRange(std::int32_t bytesToAppend, std::int32_t rcvLength)
{
    return bytesToAppend >= 0 && rcvLength >= 0;
}

void checkToNew(std::int32_t rcvLength, std::int32_t bodyStart, std::int32_t contentLength)
{
    const ToNewPlan p = planToNew(rcvLength, bodyStart, contentLength);
    FUZZ_CHECK(p.received == rcvLength - bodyStart);
    FUZZ_CHECK(p.write >= 0 && p.surplus >= 0);
    FUZZ_CHECK(std::int64_t{bodyStart} + p.write <= rcvLength);
    FUZZ_CHECK(p.write <= contentLength);
    FUZZ_CHECK(std::int64_t{p.write} + p.surplus <= p.received);
    FUZZ_CHECK(p.complete() == (p.remaining <= 0));
    if (p.complete())
        FUZZ_CHECK(p.write == contentLength && p.surplus == p.received - contentLength);
    else
        FUZZ_CHECK(p.write == p.received && p.remaining == contentLength - p.received && p.surplus == 0);
}

void checkAppend(std::int32_t bytesToAppend, std::int32_t rcvLength)
{
    const AppendPlan p = planAppend(bytesToAppend, rcvLength);
    FUZZ_CHECK(p.d == std::int64_t{bytesToAppend} - rcvLength);
    FUZZ_CHECK(p.write >= 0 && p.surplus >= 0);
    FUZZ_CHECK(p.write <= rcvLength && p.write <= bytesToAppend);
    FUZZ_CHECK(std::int64_t{p.write} + p.surplus <= rcvLength);
    if (p.complete())
        FUZZ_CHECK(p.write == bytesToAppend && p.surplus == -p.d);
    else
        FUZZ_CHECK(p.write == rcvLength && p.surplus == 0);
}

// A download as the Whole loop runs it: To new on the first chunk, then one
// Append per further chunk until the body is complete.
void checkDownload(FuzzedDataProvider& in)
{
    const auto first = in.ConsumeIntegralInRange<std::int32_t>(0, kMaxReceive);
    const auto bodyStart = in.ConsumeIntegralInRange<std::int32_t>(0, first);
    const auto contentLength = in.ConsumeIntegral<std::int32_t>() & 0x7fffffff;
    const ToNewPlan start = planToNew(first, bodyStart, contentLength);
    std::int64_t written = start.write;
    if (start.complete()) {
        FUZZ_CHECK(written == contentLength);
        return;
    }
    std::int32_t missing = start.remaining;
    while (in.remaining_bytes() > 0) {
        const auto chunk = in.ConsumeIntegralInRange<std::int32_t>(0, kMaxReceive);
        const AppendPlan p = planAppend(missing, chunk);
        written += p.write;
        FUZZ_CHECK(written <= contentLength);
        if (p.complete()) {
            FUZZ_CHECK(written == contentLength);
            return;
        }
        FUZZ_CHECK(p.d == missing - chunk);
        missing = p.d;
        FUZZ_CHECK(written + missing == contentLength);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const auto rcvLength = in.ConsumeIntegral<std::int32_t>();
    const auto bodyStart = in.ConsumeIntegral<std::int32_t>();
    const auto contentLength = in.ConsumeIntegral<std::int32_t>();
    const auto bytesToAppend = in.ConsumeIntegral<std::int32_t>();
    if (toNewInRange(rcvLength, bodyStart, contentLength))
        checkToNew(rcvLength, bodyStart, contentLength);
    if (appendInRange(bytesToAppend, rcvLength))
        checkAppend(bytesToAppend, rcvLength);
    checkDownload(in);
    return 0;
}
