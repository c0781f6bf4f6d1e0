#pragma once

#include <string>

class Dialogs;
struct ProgramState;

// Shows one of the program's messages. A non-zero markError first sets
// errorShown, so a chain of handlers can tell that a step failed.
void notify(ProgramState& state, Dialogs& dialogs, const std::string& text, int markError);
