#pragma once

#include <string>
#include <vector>

#include "core/result.h"
#include "transfer/tls_entry.h"

// The TLS module's file name, and where it may lie for an executable in
// exeDir (ending in '/'): beside it (the build folder), then in the installed
// library folder relative to it.
inline constexpr const char* kTlsModuleName = "brackenfold-tls.so";
std::vector<std::string> tlsModuleCandidates(const std::string& exeDir, const std::string& installedRelative);

// Loads the module at path (never unloaded: its streams outlive any call) and
// asks its entry point. A missing file, a file that is no module of ours, or one
// of another build gives an error naming the path and why.
Result<const TlsEntry*> loadTlsModule(const std::string& path);
