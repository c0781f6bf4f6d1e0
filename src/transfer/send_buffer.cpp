#include "transfer/send_buffer.h"

#include <cstdio>
#include <cstring>
#include <memory>

SendBuffer::Outcome SendBuffer::assemble(const std::string& text, bool includeFile, const std::string& fileName,
                                         std::int64_t fileLength)
{
    total = 0;
    const std::int64_t textLength = static_cast<std::int64_t>(text.size());
    const std::int64_t fileBytes = includeFile ? fileLength : 0;
    // Each term is checked on its own, so no sum can wrap around.
    if (textLength > kSendBufferSize || fileBytes < 0 || fileBytes > kSendBufferSize ||
        textLength + fileBytes > kSendBufferSize)
        return Outcome::TooLarge;
    std::memcpy(bytes.data(), text.data(), text.size());
    if (includeFile) {
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(fileName.c_str(), "rb"), &std::fclose);
        if (!file)
            return Outcome::FileNotOpened;
        const auto want = static_cast<std::size_t>(fileBytes);
        std::size_t got = 0;
        while (got < want) {
            const std::size_t n = std::fread(bytes.data() + text.size() + got, 1, want - got, file.get());
            if (n == 0)
                break;
            got += n;
        }
        if (got < want)
            return Outcome::FileShort;
    }
    total = static_cast<std::size_t>(textLength + fileBytes);
    return Outcome::Ready;
}
