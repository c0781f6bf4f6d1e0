/*
 * Builds the bytes to send: the text alone, or the text followed by exactly fileLength bytes of a
 * file. The size limit is tested before the file is opened, and a file that cannot deliver the
 * announced length gives an Error instead of a partial request.
 */
#include "transfer/send_buffer.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "core/limits.h"
#include "transfer/transfer_messages.h"

Result<std::string> assembleRequest(const std::string& text, bool includeFile, const std::string& fileName,
                                    std::int64_t fileLength)
{
    const std::int64_t textLength = static_cast<std::int64_t>(text.size());
    const std::int64_t fileBytes = includeFile ? fileLength : 0;
    // Each term is checked on its own, so no sum can wrap around.
    if (textLength > kSendBufferSize || fileBytes < 0 || fileBytes > kSendBufferSize ||
        textLength + fileBytes > kSendBufferSize)
        return Error{transfer_messages::kTooLarge, {}};
    if (!includeFile)
        return text;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(fileName.c_str(), "rb"), &std::fclose);
    if (!file)
        return Error::fromErrno(transfer_messages::kContentFileNotOpened);
    std::string bytes = text;
    bytes.resize(static_cast<std::size_t>(textLength + fileBytes));
    const auto want = static_cast<std::size_t>(fileBytes);
    std::size_t got = 0;
    // fread may return less than asked, so the loop goes on until want is reached. Bytes beyond
    // fileLength are left out, and a length of 0 skips the loop.
    while (got < want) {
        const std::size_t n = std::fread(bytes.data() + text.size() + got, 1, want - got, file.get());
        if (n == 0)
            break;
        got += n;
    }
    if (got < want) {
        // A read error has the system's reason; a file that ended early has none.
        const std::string reason = std::ferror(file.get()) != 0 ? Error::reasonOf(errno) : std::string();
        return Error{transfer_messages::kContentFileShort, reason};
    }
    return bytes;
}
