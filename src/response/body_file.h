#pragma once

#include <cstdint>
#include <string>

class Dialogs;
struct ProgramState;

// The one routine that writes body bytes: opens the file for binary append
// (creating it when missing), writes, closes. Returns 1, or 0 after "Could not
// open file!" with the error mark. A negative count writes nothing.
int appendToFile(ProgramState& state, Dialogs& dialogs, const std::string& name, const char* bytes, std::int32_t count);

// The name proposed for a body file: the part of the request's file path after
// its last "/" (the whole text without one, empty when it ends with one).
std::string proposedFileName(const std::string& requestPath);

// The folder of a chosen path, up to and including its last "/"; empty without one.
std::string folderOf(const std::string& path);

// The name of a chosen path without its folder.
std::string nameOf(const std::string& path);

// Deletes the file when it exists; a failure is not reported. A folder is never removed.
void deleteFile(const std::string& name);
