/*
 * Splits a received chunk into bytes of the body and bytes beyond it, by subtraction alone.
 */
#include "response/append_plan.h"

ToNewPlan planToNew(std::int32_t rcvLength, std::int32_t bodyStart, std::int32_t contentLength)
{
    ToNewPlan plan;
    plan.received = rcvLength - bodyStart;
    plan.remaining = contentLength - plan.received;
    if (plan.remaining > 0) {
        plan.write = plan.received;
    } else {
        // With 100 bytes received and a content length of 80, remaining is -20: 80 are written, 20
        // are surplus.
        plan.write = contentLength;
        plan.surplus = -plan.remaining;
    }
    return plan;
}

AppendPlan planAppend(std::int32_t bytesToAppend, std::int32_t rcvLength)
{
    AppendPlan plan;
    plan.d = bytesToAppend - rcvLength;
    if (plan.d > 0) {
        plan.write = rcvLength;
    } else {
        plan.write = bytesToAppend;
        plan.surplus = -plan.d;
    }
    return plan;
}
