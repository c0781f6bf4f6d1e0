/*
 * Shows a message through the dialogs; markError 0 leaves an errorShown set earlier as it was.
 */
#include "core/notify.h"

#include "core/dialogs.h"
#include "core/program_state.h"

void notify(ProgramState& state, Dialogs& dialogs, const std::string& text, int markError)
{
    if (markError != 0)
        state.errorShown = 1;
    dialogs.message(text);
}
