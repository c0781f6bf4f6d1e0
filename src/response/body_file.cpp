#include "response/body_file.h"

#include <cstdio>

#include <unistd.h>

#include "core/notify.h"

int appendToFile(ProgramState& state, Dialogs& dialogs, const std::string& name, const char* bytes, std::int32_t count)
{
    std::FILE* f = std::fopen(name.c_str(), "ab");
    if (f == nullptr) {
        notify(state, dialogs, "Could not open file!", 1);
        return 0;
    }
    if (count > 0)
        std::fwrite(bytes, 1, static_cast<std::size_t>(count), f);
    std::fclose(f);
    return 1;
}

std::string proposedFileName(const std::string& requestPath)
{
    return nameOf(requestPath);
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void deleteFile(const std::string& name)
{
    ::unlink(name.c_str());
}
