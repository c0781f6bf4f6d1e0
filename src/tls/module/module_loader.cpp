/*
 * Lists the paths where the TLS module may lie, and turns one such path into the entry table that
 * the module hands out.
 */
#include "tls/module/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

std::vector<std::string> tlsModuleCandidates(const std::string& exeDir, const std::string& installedRelative)
{
    std::vector<std::string> paths{exeDir + kTlsModuleName};
    if (!installedRelative.empty())
        paths.push_back(exeDir + installedRelative + "/" + kTlsModuleName);
    return paths;
}

Result<const TlsEntry*> loadTlsModule(const std::string& path)
{
    // Tested before dlopen so that a missing file carries the system's ENOENT reason: tlsEntry()
    // goes on to its next path only on that reason, and dlerror gives just a text.
    if (::access(path.c_str(), F_OK) != 0)
        return Error::fromErrno("Could not load " + path);
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = ::dlerror();
        return Error{"Could not load " + path, why != nullptr ? why : "unknown reason"};
    }
    using EntryPoint = const TlsEntry* (*)();
    auto entryPoint = reinterpret_cast<EntryPoint>(::dlsym(module, "brackenfold_tls_entry"));
    const TlsEntry* entry = entryPoint != nullptr ? entryPoint() : nullptr;
    // The layout number must match before a caller gets the table; once the module is closed,
    // entry is only compared with null, not followed.
    if (entry == nullptr || entry->layout != kTlsEntryLayout) {
        ::dlclose(module);
        return Error{"Could not load " + path, entry == nullptr ? "no TLS entry point in it" : "made by another build"};
    }
    return entry;
}
