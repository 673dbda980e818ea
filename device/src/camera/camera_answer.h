#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Reading the cameras' CGI answers: "key=value" lines separated by "\n". The cameras end lines with
// CR LF; the carriage return is kept in looked-up values (callers compare with "contains" or
// convert numbers, which ignore it) because that is what the station has always returned.
namespace camera_answer
{
// The value of `key`: from the first line that contains `key` anywhere, the text between that
// line's first "=" and the next "=" (or the end of the line). A matching line without "=" gives an
// empty (not null) text; no matching line, or no answer, gives a null text.
QString find_value(const QByteArray &answer, const QString &key);

// Number in a looked-up value, surrounding white space (a trailing CR) ignored.
// Null or blank value → `missing`; text that is not a base-10 number → 0.
int to_int(const QString &value, int missing);

// File paths of a media-file-find answer: "found" gives the count, "items[i].FilePath" the paths.
// At most `limit` paths (the request asks for that many); a missing item ends the list.
QStringList file_paths(const QByteArray &answer, int limit = 100);

// Photo paths of a B4700 photo-search answer: the count from "found", then lines 1..count, each
// split at tabs with the path in the second field. A short or missing line ends the list.
QStringList photo_paths(const QByteArray &answer);
// `value` without any CR or LF: the form in which a value read from an answer goes into the next
// request (a file path in a URL or an FTP command).
QString without_line_ends(const QString &value);

// True when the camera states success: one line of the answer is exactly "OK" once surrounding
// white space is trimmed. "NOT OK" or "Error: expected OK" are not success.
bool is_ok(const QByteArray &answer);
} // namespace camera_answer
