#pragma once

#include <QString>
#include <QStringList>

// The reachability test is one echo request with a 10 ms reply time-out run through the system's
// ping. The command line and the reading of its outcome differ per platform, so both live here.
struct ping_command
{
    QString program;
    QStringList arguments;
    int wait_ms; // upper bound for the child process, in case name resolution hangs
};

ping_command make_ping_command(const QString &ip);

// True only when ping reported a real echo reply.
bool ping_answered(int exit_code, const QString &output);
