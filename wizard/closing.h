#pragma once
// Leaving the program: the exit confirmation of the window (cancel, Esc, the
// close box) and the exit command, and the cooperative end of the workers
// that run. Nothing here closes the window: the front end closes it once
// every worker has ended, so a save in progress closes the file it was
// writing and no thread is ever cut off.
#include "wizard/wizard.h"

namespace salvora {

enum class CloseAnswer { Stay, Close };

// The questions of the exit confirmation, in their order; Close means the
// user agreed to leave (after saving the recovery log when asked to).
CloseAnswer ConfirmClose(WizardContext& wizard);

// The exit command: "Do you want to Exit?", then the end of the running
// workers and, on the browse page after a scan, the offer to save the log.
CloseAnswer ExitCommand(WizardContext& wizard);

// Raises every stop request for the program's end: the scan, the browse
// preparation, the partition search, the log load, raw recovery and the save
// run stop at their next check and keep what they wrote.
void EndWorkers(Session& session);

// True while any worker of the session runs.
bool AnyWorkerRunning(const Session& session);

}  // namespace salvora
