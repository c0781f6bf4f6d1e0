/*
 * Cuts a text at its first LF, dropping one CR before it.
 */
#include "history/exchange_record.h"

std::string firstLine(const std::string& text)
{
    std::size_t end = text.find('\n');
    if (end == std::string::npos)
        end = text.size();
    if (end > 0 && text[end - 1] == '\r')
        --end;
    return text.substr(0, end);
}
