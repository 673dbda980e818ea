#pragma once

#include <QByteArray>
#include <QList>

// Byte-level reading of what an FTP server sends on the control and listing connections. Kept
// apart from the sockets so that every rule can be exercised with plain bytes.
namespace ftp_reply
{
// Reply code: the decimal number before the first space or "-"; -1 when there is none.
int reply_code(const QByteArray &reply);

// A transfer-complete reply that arrived in the same read as the reply before it: everything from
// the "226" that follows a CR LF; empty when there is none.
QByteArray pending_226(const QByteArray &reply);

// Data port of a "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)" reply, p1 * 256 + p2; only the
// text before the first ")" counts and the address numbers are ignored. -1 when the reply holds no
// usable port.
int pasv_port(const QByteArray &reply);

// A "LIST -al" text as lines of at most nine fields (runs of spaces collapsed, lines cut at CR LF,
// text after the last CR LF dropped); the ninth field is the rest of the line, so names with
// spaces stay whole.
QList<QList<QByteArray>> split_listing(const QByteArray &text);
} // namespace ftp_reply
