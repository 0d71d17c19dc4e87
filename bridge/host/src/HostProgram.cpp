#include "bridge/host/HostProgram.h"

#include "bridge/host/AnalysisMode.h"
#include "bridge/host/HostApplication.h"
#include "bridge/host/HostDisplay.h"
#include "bridge/host/HostSession.h"
#include "bridge/host/PipeListenerThread.h"
#include "bridge/host/src/Diagnostics.h"
#include "bridge/ipc/BridgeNames.h"
#include "bridge/ipc/ExistingHostRequest.h"
#include "bridge/ipc/StaleObjects.h"
#include "platform/system/MessageBox.h"
#include "platform/system/Priority.h"

#include <chrono>
#include <memory>

namespace bridge {

namespace {

int runBridgedInstance(const std::string& blockName) {
    if (!request::isBlockName(blockName)) {
        platform::showMessage("Failed to open data structures", "kestrun");
        return HostApplication::kStartFailedExitCode;
    }
    HostApplication app;
    // The first instance lives until its end message or the process's end; the application frees it.
    auto* first = new HostSession;
    first->setCommandLine(blockName);
    if (!first->openBlock()) {
        delete first;
        return HostApplication::kStartFailedExitCode;
    }
    // Best effort: a user without the right to raise priorities keeps the system's.
    platform::setProcessPriority(platform::PriorityClass::high);
    if (first->block()->get(block::kRunInExistingHost) != 0)
        app.adoptListener(startPipeListener(app, *first->block()));

    app.send(kStartSession, first);
    app.setBusy(true);
    app.run();

    // Workers waiting in send() are let go before they are stopped.
    app.closeQueue();
    // Instances the DAW never ended (it is gone) stop their workers before the process's own objects go.
    for (HostSession* session : HostSession::liveInstances()) {
        session->releaseSessionResources();
        HostSession::dispose(session);
    }
    // The editor windows are gone with their instances; the display closes before the application goes.
    HostDisplay::shutDown();
    app.stopWorkers();
    return app.exitCode();
}

} // namespace

std::string hostVersionText() {
    return std::string(kBridgeVersionText) + (sizeof(void*) == 8 ? " (x64)" : " (x86)");
}

int runKestrun(const std::string& commandLine) {
    try {
        if (commandLine.empty()) {
            platform::showMessage(hostVersionText(), "kestrun");
            return 0;
        }
        // What crashed DAWs and hosts left is removed at each start of a host.
        sweepStaleObjectsOnce();
        if (commandLine == kAnalyzeCommand) return runAnalysis();
        return runBridgedInstance(commandLine);
    } catch (...) {
        printDiagnostic("\nkestrun: ended by an unexpected failure\n");
        return HostApplication::kStartFailedExitCode;
    }
}

} // namespace bridge
