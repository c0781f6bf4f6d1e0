#include "response/save_text.h"

#include <cstdio>

#include "core/platform_error.h"

void saveText(const std::string& path, std::string_view text)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        throw PlatformError("Cannot create file " + path);
    const std::size_t written = text.empty() ? 0 : std::fwrite(text.data(), 1, text.size(), f);
    // A full disk may show only when the buffered rest is flushed at close.
    const bool closed = std::fclose(f) == 0;
    if (written != text.size() || !closed)
        throw PlatformError("Stream write error");
}
