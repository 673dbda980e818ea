/*
 * Runs the system's network tools as child processes to list IPv4 adapters and to give one a
 * static address, reporting through signals. run starts one command with a deadline and calls back
 * exactly once when it ends. run_all chains commands so that each starts only after the previous
 * one succeeded. Windows uses ipconfig and netsh; other platforms use ip, or nmcli when
 * NetworkManager manages the adapter. Parsing and argument lists come from adapter_rules.
 */
#include "adapter_backend.h"

#include "discovery_protocol.h"

#include <QDebug>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

adapter_backend::adapter_backend(QObject *parent)
    : QObject(parent)
{
}

adapter_backend::~adapter_backend()
{
    if (process) {
        // Disconnecting first keeps the end handler, which calls into this object, from running
        // during destruction; the killed process then gets up to 3 s to finish.
        process->disconnect(this);
        process->kill();
        process->waitForFinished(3000);
    }
}

bool adapter_backend::busy() const
{
    // process is set when a command starts and cleared when it ends, so busy is true while a
    // command is running.
    return process != nullptr;
}

void adapter_backend::run(const adapter_command &command, done_fn done, error_fn otherwise)
{
    qDebug() << "adapter command:" << command.program << command.arguments;
    process = new QProcess(this);
    QProcess *p = process;
    // The tools answer in English whatever the desktop's language, so their errors read the same in a report.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    p->setProcessEnvironment(environment);
    // finished makes the end handler act once, even if both errorOccurred and finished fire.
    // timed_out separates a kill by the deadline from a crash. Both are shared because several
    // lambdas hold copies of them.
    auto finished = std::make_shared<bool>(false);
    auto timed_out = std::make_shared<bool>(false);
    // The timer is a child of the process, so it is deleted together with it.
    auto *deadline = new QTimer(p);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, p, [p, timed_out] {
        *timed_out = true;
        p->kill();
    });
    deadline->start(command_timeout_ms);
    auto end = [this, p, command, done, otherwise, finished, timed_out](bool started) {
        if (*finished)
            return;
        *finished = true;
        // A process that never started has no output to read.
        const QByteArray out = started ? p->readAllStandardOutput() : QByteArray();
        const QByteArray err = started ? p->readAllStandardError() : QByteArray();
        const bool ok = started && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
        const QString what = command.program + QLatin1Char(' ') + command.arguments.join(QLatin1Char(' '));
        QString error;
        // The checks run in this order so that a timeout is reported as one, although the kill
        // also gives a crash exit status. With command_timeout_ms 30000 the text ends in "no
        // answer within 30 s".
        if (!started)
            error = QStringLiteral("%1: %2").arg(what, p->errorString());
        else if (*timed_out)
            error = QStringLiteral("%1: no answer within %2 s").arg(what).arg(command_timeout_ms / 1000.0);
        else if (p->exitStatus() != QProcess::NormalExit)
            error = QStringLiteral("%1: crashed").arg(what);
        else if (!ok)
            error = QStringLiteral("%1: %2").arg(what, err.trimmed().isEmpty()
                                                           ? QStringLiteral("exit code %1").arg(p->exitCode())
                                                           : QString::fromLocal8Bit(err.trimmed()));
        // Both outputs are emitted before any callback, so each command's text appears before the
        // next command of a chain starts.
        if (!out.isEmpty())
            Q_EMIT output(QString::fromLocal8Bit(out));
        if (!err.isEmpty())
            Q_EMIT output(QString::fromLocal8Bit(err));
        p->deleteLater();
        // process is cleared only when it still points to this command's process, not to one
        // started since.
        if (process == p)
            process = nullptr;
        // Output is read, process cleared and deleteLater requested before the callbacks run, so a
        // callback may start the next command at once.
        if (!error.isEmpty() && otherwise)
            otherwise(error);
        else if (!error.isEmpty())
            finish_failed(error);
        else
            done(out);
    };
    connect(p, &QProcess::finished, this, [end] { end(true); });
    connect(p, &QProcess::errorOccurred, this, [end](QProcess::ProcessError e) {
        // Other errors, such as a crash, are followed by finished, which ends the command.
        // FailedToStart is not followed by finished, so the command ends here without reading any
        // output.
        if (e == QProcess::FailedToStart)
            end(false);
    });
    // ReadOnly gives the child no standard input.
    p->start(command.program, command.arguments, QIODevice::ReadOnly);
}

void adapter_backend::run_all(QList<adapter_command> commands, std::function<void()> done)
{
    if (commands.isEmpty()) {
        done();
        return;
    }
    const adapter_command first = commands.takeFirst();
    // Each step's success callback starts the remaining commands. A failing step has no otherwise,
    // so it emits failed and the rest never run. For commands A, B, C: B starts after A succeeds,
    // C after B, then done is called.
    run(first, [this, commands, done](const QByteArray &) { run_all(commands, done); });
}

void adapter_backend::finish_failed(const QString &error)
{
    qDebug() << "adapter command failed:" << error;
    Q_EMIT failed(error);
}

void adapter_backend::list()
{
#ifdef Q_OS_WIN
    run({QStringLiteral("ipconfig"), {}}, [this](const QByteArray &out) {
        Q_EMIT adapters_listed(adapter_rules::parse_ipconfig(QString::fromLocal8Bit(out)));
    });
#else
    list_with_ip();
#endif
}

void adapter_backend::list_with_ip()
{
    const QString ip = QStringLiteral("ip");
    // Addresses are read first and default routes second. Only both answers together go to
    // parse_ip_json, and either command failing ends the listing with failed.
    run({ip, {QStringLiteral("-j"), QStringLiteral("-4"), QStringLiteral("addr"), QStringLiteral("show")}},
        [this, ip](const QByteArray &addresses) {
            run({ip, {QStringLiteral("-j"), QStringLiteral("-4"), QStringLiteral("route"), QStringLiteral("show"),
                      QStringLiteral("default")}},
                [this, addresses](const QByteArray &routes) {
                    QList<adapter_info> adapters;
                    QString error;
                    if (!adapter_rules::parse_ip_json(addresses, routes, &adapters, &error))
                        finish_failed(error);
                    else
                        Q_EMIT adapters_listed(adapters);
                });
        });
}

void adapter_backend::set_address(const adapter_info &adapter)
{
    const int prefix = discovery::netmask_prefix(adapter.netmask);
    // All checks happen before any command runs: a name, a dotted-quad address and gateway, and a
    // mask that netmask_prefix accepts. netmask_prefix gives a negative prefix for a mask it
    // rejects.
    if (adapter.name.isEmpty() || !discovery::is_dotted_quad(adapter.ip) || prefix < 0
        || !discovery::is_dotted_quad(adapter.gateway)) {
        finish_failed(prefix < 0 ? QStringLiteral("netMask error") : QStringLiteral("ip error"));
        return;
    }
    if (!adapter_rules::gateway_in_subnet(adapter.ip, prefix, adapter.gateway)) {
        finish_failed(QStringLiteral("gateway error"));
        return;
    }
#ifdef Q_OS_WIN
    run(adapter_rules::netsh_set_address_command(adapter.name, adapter.ip, adapter.netmask, adapter.gateway),
        [this, adapter](const QByteArray &) { Q_EMIT address_set(adapter.name); });
#else
    // NetworkManager keeps the address across reboots, as a desktop user expects; it would also undo a
    // change made behind its back. Adapters it does not manage are set directly.
    const QString nmcli = QStandardPaths::findExecutable(QStringLiteral("nmcli"));
    // Without nmcli on the path there is no NetworkManager profile to edit, so ip sets the
    // address.
    if (nmcli.isEmpty()) {
        set_with_ip(adapter, prefix);
        return;
    }
    run({nmcli, {QStringLiteral("-t"), QStringLiteral("-f"), QStringLiteral("DEVICE,TYPE,STATE,CONNECTION"),
                 QStringLiteral("device")}},
        [this, adapter, prefix](const QByteArray &out) {
            const QString connection = adapter_rules::nm_connection_for(
                adapter_rules::parse_nm_devices(QString::fromLocal8Bit(out)), adapter.name);
            // An empty connection means the adapter is unmanaged, only watched, without an active
            // profile, or missing from the list; ip handles it.
            if (connection.isEmpty()) {
                set_with_ip(adapter, prefix);
                return;
            }
            run_all(adapter_rules::nmcli_set_address_commands(connection, adapter.name, adapter.ip, prefix,
                                                              adapter.gateway),
                    [this, adapter] { Q_EMIT address_set(adapter.name); });
        },
        // nmcli is installed but NetworkManager does not run: nobody else manages the adapters.
        [this, adapter, prefix](const QString &) { set_with_ip(adapter, prefix); });
#endif
}

void adapter_backend::set_with_ip(const adapter_info &adapter, int prefix)
{
    const QString ip = QStringLiteral("ip");
    // The adapter's current addresses and default routes are read first, so that
    // ip_set_address_commands can delete the old ones after adding the new.
    run({ip, {QStringLiteral("-j"), QStringLiteral("-4"), QStringLiteral("addr"), QStringLiteral("show"),
              QStringLiteral("dev"), adapter.name}},
        [this, adapter, prefix, ip](const QByteArray &addresses) {
            run({ip, {QStringLiteral("-j"), QStringLiteral("-4"), QStringLiteral("route"), QStringLiteral("show"),
                      QStringLiteral("default")}},
                [this, adapter, prefix, addresses](const QByteArray &routes) {
                    // If either answer fails to parse, its list comes back empty; then only the
                    // new address and route are set and nothing old is deleted.
                    run_all(adapter_rules::ip_set_address_commands(
                                adapter.name, adapter.ip, prefix, adapter.gateway,
                                adapter_rules::parse_ip_addresses(addresses, adapter.name),
                                adapter_rules::parse_default_routes(routes, adapter.name)),
                            [this, adapter] { Q_EMIT address_set(adapter.name); });
                });
        });
}
