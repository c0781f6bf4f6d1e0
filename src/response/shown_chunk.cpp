#include "response/shown_chunk.h"

#include "transfer/transfer_messages.h"

std::string shownChunkText(std::string_view chunk)
{
    const std::size_t zero = chunk.find('\0');
    if (zero == std::string_view::npos)
        return std::string(chunk);
    const std::string_view shown = chunk.substr(0, zero);
    // One string for the text and the mark: the box takes it in one setting,
    // and each setting of a 100 KB text costs milliseconds.
    std::string marked;
    marked.reserve(shown.size() + 32);
    marked += shown;
    if (!shown.empty() && shown.back() != '\r' && shown.back() != '\n')
        marked += "\r\n";
    marked += transfer_messages::kBinaryData;
    marked += "\r\n";
    return marked;
}
