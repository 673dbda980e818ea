#pragma once

#include "gimbal_state.h"

#include <QObject>

#include <functional>

class QSocketNotifier;

// Answers lines on standard input so a test or an operator can ask the running simulator what the
// gimbal did: "state" prints one line "state <key=value ...>", "quit" ends the program. Any other
// line goes to the command handler (the fault controls); its answer is printed as one line, and an
// empty answer prints "unknown command <line>".
class state_console : public QObject
{
    Q_OBJECT

public:
    explicit state_console(const gimbal_state *state, QObject *parent = nullptr);

    using command_handler = std::function<QString(const QByteArray &line)>;
    void set_command_handler(command_handler handler) { commands = std::move(handler); }
    command_handler command_handler_in_use() const { return commands; }

private:
    void read_input();

    const gimbal_state *state;
    QSocketNotifier *notifier = nullptr;
    QByteArray pending;
    command_handler commands;
};
