#include "log_redact.h"

#include <QRegularExpression>

namespace log_redact
{
QString url(const QString &text)
{
    // The user part ends at the first ":"; the password runs to the "@" (a "/" would have to be
    // percent-encoded inside it, so it ends the authority).
    static const QRegularExpression credentials(
        QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://[^/\\s:@]*:)[^@\\s/]*@"));
    QString masked = text;
    masked.replace(credentials, QStringLiteral("\\1") + QLatin1String(mask) + QLatin1Char('@'));
    return masked;
}

QByteArray ftp_command(const QByteArray &line)
{
    // Commands are case-insensitive on the wire.
    if (line.size() >= 4 && line.left(4).toUpper() == "PASS") {
        const bool ends_line = line.endsWith("\r\n");
        return line.left(4) + ' ' + mask + (ends_line ? "\r\n" : "");
    }
    return line;
}
} // namespace log_redact
