// The program's tlsEntry(): the TLS module loaded at the first call.
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "tls/module/module_loader.h"

#ifndef BRACKENFOLD_TLS_MODULE_RELATIVE
#define BRACKENFOLD_TLS_MODULE_RELATIVE ""
#endif

namespace {

std::string executableDir()
{
    std::string path(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size())
        return {};
    path.resize(static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
}

} // namespace

Result<const TlsEntry*> tlsEntry()
{
    // A failed load is tried again at the next call: the file may have been put back.
    static std::mutex mutex;
    static const TlsEntry* loaded = nullptr;
    const std::lock_guard lock(mutex);
    if (loaded != nullptr)
        return loaded;
    const std::string dir = executableDir();
    if (dir.empty())
        return Error{"Could not load the TLS module", "the program's own path is unknown"};
    std::string looked;
    for (const std::string& path : tlsModuleCandidates(dir, BRACKENFOLD_TLS_MODULE_RELATIVE)) {
        Result<const TlsEntry*> entry = loadTlsModule(path);
        if (entry) {
            loaded = *entry;
            return loaded;
        }
        // A file that is there but does not load says more than the places it is not.
        if (entry.error().reason != Error::reasonOf(ENOENT))
            return Error{entry.error().message, path + ": " + entry.error().reason};
        looked += (looked.empty() ? "" : ", ") + path;
    }
    return Error{"Could not load the TLS module",
                 std::string(kTlsModuleName) + " is missing (looked for " + looked + ")"};
}
