/*
 * Asks the user's leave before the program ends and hands the answer back as Stay or Close.
 * ConfirmClose asks and may write the recovery log, while ExitCommand also tells running workers
 * to stop through EndWorkers. Both judge the session by its worker flags, its page and
 * RecoverySaved.
 */
#include "wizard/closing.h"

#include "log/recovery_log.h"
#include "save/save_run.h"
#include "session/session.h"

namespace salvora {

namespace {

bool Ask(Session& s, const char* question) {
    return s.window.MessageBox(question, kAppCaption, kMbYesNo | kMbSystemModal) == kIdYes;
}

constexpr const char* kSaveRecovery = "Do you want to save the recovery?";
constexpr const char* kTerminate = "Do you want to terminate current process?";

}  // namespace

bool AnyWorkerRunning(const Session& s) {
    const ScanState& st = s.state;
    return st.ScanWorker || st.BrowseWorker || st.PartitionSearchWorker || st.RawRecoveryWorker ||
           s.save.SaveWorker;
}

void EndWorkers(Session& s) {
    s.RequestEnd();
    StopSave(s);
}

CloseAnswer ConfirmClose(WizardContext& z) {
    Session& s = z.session;
    const ScanState& st = s.state;
    // The log is offered only when nothing is still filling the tables it
    // would be written from.
    if (st.WizardStep == kStepBrowse && !st.RecoverySaved && !AnyWorkerRunning(s) && Ask(s, kSaveRecovery))
        SaveRecoveryLog(s);
    // One closing question per call: a running partition search or scan asks about terminating,
    // otherwise about exiting.
    if (st.PartitionSearchWorker) return Ask(s, kTerminate) ? CloseAnswer::Close : CloseAnswer::Stay;
    if (!st.ScanWorker) return Ask(s, "Do you want to exit from SalvoraDataRetriever?") ? CloseAnswer::Close
                                                                                          : CloseAnswer::Stay;
    return Ask(s, kTerminate) ? CloseAnswer::Close : CloseAnswer::Stay;
}

CloseAnswer ExitCommand(WizardContext& z) {
    Session& s = z.session;
    if (!Ask(s, "Do you want to Exit?")) return CloseAnswer::Stay;
    const bool scanned = !s.state.ScanWorker;
    // Read before EndWorkers: a session that had to be stopped is not offered its log, even if the
    // workers have ended by the next line.
    const bool running = AnyWorkerRunning(s);
    if (running) EndWorkers(s);
    if (s.state.WizardStep == kStepBrowse && scanned && !running && !s.state.RecoverySaved && Ask(s, kSaveRecovery))
        SaveRecoveryLog(s);
    return CloseAnswer::Close;
}

}  // namespace salvora
