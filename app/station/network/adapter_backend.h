#pragma once

#include "adapter_rules.h"

#include <QObject>
#include <QProcess>

#include <functional>

// Lists the PC's IPv4 adapters and gives one a static address by running the system's own tools as child
// processes (argument lists, no shell). Every answer is read when its command has finished; a command that
// fails ends the operation with its error text, which the page shows to the operator.
class adapter_backend : public QObject
{
    Q_OBJECT

public:
    explicit adapter_backend(QObject *parent = nullptr);
    ~adapter_backend() override;

    bool busy() const;
    // Emits adapters_listed or failed.
    void list();
    // Emits address_set or failed. The mask must be contiguous.
    void set_address(const adapter_info &adapter);
    // A command that has not ended by then is stopped and counts as failed, so the page never waits forever.
    int command_timeout_ms = 30000;

Q_SIGNALS:
    void adapters_listed(const QList<adapter_info> &adapters);
    void address_set(const QString &adapter);
    void failed(const QString &error);
    // Everything the commands wrote, as it comes.
    void output(const QString &text);

protected:
    using done_fn = std::function<void(const QByteArray &out)>;
    using error_fn = std::function<void(const QString &error)>;
    // Runs one command; on success calls done with its standard output. On failure calls otherwise when given,
    // else emits failed, which ends the operation.
    void run(const adapter_command &command, done_fn done, error_fn otherwise = nullptr);
    void run_all(QList<adapter_command> commands, std::function<void()> done);
    void finish_failed(const QString &error);

private:
    void list_with_ip();
    void set_with_ip(const adapter_info &adapter, int prefix);

    QProcess *process = nullptr;
};
