/*
 * Joins the window's inputs into the request text, each function building on the one before:
 * query, request line, whole text.
 */
#include "request/request_text.h"

#include "core/text.h"

std::string requestQuery(const RequestInputs& in)
{
    // Used params that are empty still leave a lone "?" in the request line.
    return in.useParams ? "?" + in.params : std::string();
}

std::string requestLine(const RequestInputs& in)
{
    return in.method + ' ' + in.file + requestQuery(in) + ' ' + in.http;
}

std::string requestText(const RequestInputs& in)
{
    std::string text = requestLine(in) + "\r\n";
    for (const Hee& h : in.headers)
        if (h.Include != 0)
            text += h.Name + ": " + h.Value + "\r\n";
    text += "\r\n";
    if (in.use && !in.useFile)
        text += in.content;
    // The request box keeps CR LF breaks only.
    return normalizeBreaks(text);
}
