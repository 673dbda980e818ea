#pragma once

#include <QProcess>

#include <signal.h>
#include <sys/prctl.h>

// A child process that dies with the test whatever way the test ends (a failed check that aborts,
// a crash, a time-out kill), so no simulator is left holding its ports for the next run.
class child_process : public QProcess
{
protected:
    void setupChildProcess() override { prctl(PR_SET_PDEATHSIG, SIGKILL); }
};
