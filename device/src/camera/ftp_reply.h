#pragma once

#include <QByteArray>
#include <QList>

// Byte-level reading of what an FTP server sends on the control and listing connections. Kept
// apart from the sockets so that every rule can be exercised with plain bytes.
namespace ftp_reply
{
// Reply code: the decimal number before the first space or "-"; -1 when there is none.
int reply_code(const QByteArray &reply);

// Length of the first whole reply at the start of what the control connection delivered so far,
// line end included; 0 while it is still incomplete. A reply is one line, or, when it opens with
// "ddd-", every line through the one that starts with the same "ddd ". Whatever follows (a 226
// that came in the same segment as the 150 before it) is the next reply.
int reply_length(const QByteArray &received);

// Data port of a "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)" reply, p1 * 256 + p2; only the
// text before the first ")" counts and the address numbers are ignored. -1 when the reply holds no
// usable port.
int pasv_port(const QByteArray &reply);

// A "LIST -al" text as lines of at most nine fields (runs of spaces collapsed, lines cut at CR LF,
// text after the last CR LF dropped); the ninth field is the rest of the line, so names with
// spaces stay whole.
QList<QList<QByteArray>> split_listing(const QByteArray &text);
} // namespace ftp_reply
