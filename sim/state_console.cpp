/*
 * Reads standard input whenever the notifier reports it readable, collects the bytes in a pending
 * buffer and answers each complete line: the built-in state and quit lines first, then the
 * optional command handler.
 */
#include "state_console.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

state_console::state_console(const gimbal_state *shared, QObject *parent)
    : QObject(parent)
    , state(shared)
{
    notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &state_console::read_input);
}

void state_console::read_input()
{
    char buffer[512];
    // One read may hold part of a line or several lines; the tail without a newline stays in
    // pending for the next call.
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
        // End of input (or a closed terminal): stop watching, keep serving.
        notifier->setEnabled(false);
        return;
    }
    pending.append(buffer, int(n));
    int end;
    while ((end = pending.indexOf('\n')) >= 0) {
        const QByteArray line = pending.left(end).trimmed();
        pending.remove(0, end + 1);
        if (line == "state") {
            std::printf("state %s\n", qPrintable(state->describe()));
            std::fflush(stdout);
        } else if (line == "quit") {
            QCoreApplication::quit();
        } else if (!line.isEmpty()) {
            // A missing handler and an empty answer both report the line as unknown.
            const QString answer = commands ? commands(line) : QString();
            if (answer.isEmpty())
                std::printf("unknown command %s\n", line.constData());
            else
                std::printf("%s\n", qPrintable(answer));
            std::fflush(stdout);
        }
    }
}
