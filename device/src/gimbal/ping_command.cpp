#include "ping_command.h"

namespace {
constexpr int reply_timeout_ms = 10;
constexpr int process_bound_ms = 5000;
} // namespace

ping_command make_ping_command(const QString &ip)
{
#ifdef Q_OS_WIN
    return {QStringLiteral("ping"),
            {ip, QStringLiteral("-n"), QStringLiteral("1"), QStringLiteral("-w"), QString::number(reply_timeout_ms)},
            process_bound_ms};
#else
    // "--" keeps an address text that starts with '-' from being read as an option.
    return {QStringLiteral("ping"),
            {QStringLiteral("-n"), QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"),
             QString::number(reply_timeout_ms / 1000.0, 'f', 3), QStringLiteral("--"), ip},
            process_bound_ms};
#endif
}

bool ping_answered(int exit_code, const QString &output)
{
#ifdef Q_OS_WIN
    Q_UNUSED(exit_code);
    return output.contains(QLatin1String("TTL"));
#else
    // An unreachable-destination answer also prints a line for the address, but only an echo reply
    // carries "ttl=", and only a reply makes ping exit with 0.
    return exit_code == 0 && output.contains(QLatin1String("ttl="));
#endif
}
