#pragma once

#include <QByteArray>
#include <QString>

// Log lines never carry a secret: what the station writes to the debug log may end up in a bug
// report. The wire keeps the real values; only the logged copy is masked.
namespace log_redact
{
constexpr char mask[] = "***";

// `text` with the password of every "scheme://user:password@" in it replaced by "***".
QString url(const QString &text);

// An FTP command line as it may be logged: the argument of PASS replaced by "***".
QByteArray ftp_command(const QByteArray &line);
} // namespace log_redact
