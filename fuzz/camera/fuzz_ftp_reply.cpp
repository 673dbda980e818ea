/*
 * Feeds the same bytes to the four ftp_reply parsers and compares each result with a plain
 * std::string version. It also checks properties that the plain versions do not express: where a
 * reply ends, the port range and which listing fields may hold spaces. Each FUZZ_CHECK aborts on
 * failure, which libFuzzer records as a crash input.
 */
#include "camera/ftp_reply.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../fuzz_check.h"

// Control-connection and listing bytes from the server, read by the station's parsers and by plain
// std::string versions of the same rules written the obvious way; both must agree on every input.
namespace {

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

// Takes the leading digit run. No digits, or more than six, gives -1, and the cap keeps stoi
// inside int range; "227 Entering" gives 227 and "1234567x" gives -1.
int plain_reply_code(const std::string &s)
{
    size_t n = 0;
    while (n < s.size() && digit(s[n]))
        ++n;
    if (n == 0 || n > 6)
        return -1;
    return std::stoi(s.substr(0, n));
}

// Text after the last '\n' is dropped. Each line keeps its '\n' so that summed sizes are byte
// counts.
std::vector<std::string> complete_lines(const std::string &s)
{
    std::vector<std::string> lines; // each with its '\n'
    size_t from = 0;
    for (size_t end; (end = s.find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(s.substr(from, end + 1 - from));
    return lines;
}

// Without a complete line the result is 0. "ddd-" at the start opens a multi-line reply, which
// ends at the first later line starting with the same three digits and a space: "230-hi\n230 ok\n"
// gives 7 + 7 = 14. An unclosed one also gives 0.
int plain_reply_length(const std::string &s)
{
    const std::vector<std::string> lines = complete_lines(s);
    if (lines.empty())
        return 0;
    const bool multi = s.size() >= 4 && digit(s[0]) && digit(s[1]) && digit(s[2]) && s[3] == '-';
    if (!multi)
        return int(lines[0].size());
    const std::string closing = s.substr(0, 3) + ' ';
    size_t length = lines[0].size();
    for (size_t i = 1; i < lines.size(); ++i) {
        length += lines[i].size();
        // On a line shorter than four bytes, compare sees only what exists and so never matches.
        if (lines[i].compare(0, 4, closing) == 0)
            return int(length);
    }
    return 0;
}

// The digits of one comma-separated part as a number, or -1 when it has none or exceeds a byte.
long plain_byte(const std::string &part)
{
    std::string digits;
    for (const char c : part)
        if (digit(c))
            digits += c;
    if (digits.empty())
        return -1;
    // Leading zeros are skipped, so "0004" is 4. More than three significant digits returns 256,
    // which the caller rejects, without stol ever seeing a long run.
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos)
        return 0;
    if (digits.size() - first > 3)
        return 256;
    return std::stol(digits.substr(first));
}

int plain_pasv_port(const std::string &s)
{
    // Only text before the first ")" counts. Parts 4 and 5 are the high and low port bytes: "227
    // (192,168,1,2,4,1)" gives 4 * 256 + 1 = 1025.
    const std::string before = s.substr(0, s.find(')'));
    std::vector<std::string> parts{std::string()};
    for (const char c : before) {
        if (c == ',')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    if (parts.size() < 6)
        return -1;
    const long p1 = plain_byte(parts[4]);
    const long p2 = plain_byte(parts[5]);
    // A port of 0 is rejected as well as out-of-range bytes.
    if (p1 < 0 || p2 < 0 || p1 > 255 || p2 > 255 || p1 * 256 + p2 == 0)
        return -1;
    return int(p1 * 256 + p2);
}

std::vector<std::vector<std::string>> plain_listing(const std::string &s)
{
    std::vector<std::vector<std::string>> out;
    size_t from = 0;
    // Lines end only at "\r\n"; trailing text without one is not listed.
    for (size_t end; (end = s.find("\r\n", from)) != std::string::npos; from = end + 2) {
        std::string line;
        for (const char c : s.substr(from, end - from))
            if (!(c == ' ' && !line.empty() && line.back() == ' '))
                line += c;
        std::vector<std::string> fields;
        size_t at = 0;
        // At most eight fields are cut at spaces. The ninth takes the rest, so a name like "my
        // file.txt" stays whole.
        for (size_t space; fields.size() < 8 && (space = line.find(' ', at)) != std::string::npos; at = space + 1)
            fields.push_back(line.substr(at, space - at));
        fields.push_back(line.substr(at));
        out.push_back(fields);
    }
    return out;
}

std::string plain(const QByteArray &bytes)
{
    return std::string(bytes.constData(), size_t(bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const std::string text(reinterpret_cast<const char *>(data), size);

    FUZZ_CHECK(ftp_reply::reply_code(input) == plain_reply_code(text));

    const int length = ftp_reply::reply_length(input);
    FUZZ_CHECK(length == plain_reply_length(text));
    // A found reply always ends on '\n' and never runs past the input.
    FUZZ_CHECK(length >= 0 && length <= input.size() && (length == 0 || input.at(length - 1) == '\n'));
    // Taking the reply off the front leaves the next one whole: the same reply found on its own.
    if (length > 0)
        FUZZ_CHECK(ftp_reply::reply_length(input.left(length)) == length);

    const int port = ftp_reply::pasv_port(input);
    FUZZ_CHECK(port == plain_pasv_port(text));
    FUZZ_CHECK(port == -1 || (port >= 1 && port <= 65535));

    const QList<QList<QByteArray>> listing = ftp_reply::split_listing(input);
    const std::vector<std::vector<std::string>> expected = plain_listing(text);
    FUZZ_CHECK(size_t(listing.size()) == expected.size());
    for (int i = 0; i < listing.size(); ++i) {
        const QList<QByteArray> &line = listing.at(i);
        // Only the last field of a line may contain a space, and a line has at most nine fields.
        FUZZ_CHECK(!line.isEmpty() && line.size() <= 9 && size_t(line.size()) == expected[size_t(i)].size());
        for (int f = 0; f < line.size(); ++f) {
            FUZZ_CHECK(plain(line.at(f)) == expected[size_t(i)][size_t(f)]);
            FUZZ_CHECK(!line.at(f).contains("\r\n"));
            if (f + 1 < line.size())
                FUZZ_CHECK(!line.at(f).contains(' '));
        }
    }
    return 0;
}
