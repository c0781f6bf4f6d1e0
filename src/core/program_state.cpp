#include "core/program_state.h"

#include "settings/ini_file.h"
#include "transfer/receive_worker.h"

// Out of line so that the owned types are complete here.
ProgramState::ProgramState() = default;
ProgramState::~ProgramState() = default;
