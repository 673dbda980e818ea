#pragma once

#include "gimbal_state.h"

#include <QObject>

class QSocketNotifier;

// Answers lines on standard input so a test or an operator can ask the running simulator what the
// gimbal did: "state" prints one line "state <key=value ...>", "quit" ends the program.
class state_console : public QObject
{
    Q_OBJECT

public:
    explicit state_console(const gimbal_state *state, QObject *parent = nullptr);

private:
    void read_input();

    const gimbal_state *state;
    QSocketNotifier *notifier = nullptr;
    QByteArray pending;
};
