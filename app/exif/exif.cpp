/*
 * Reads the EXIF APP1 segment of a JPEG into one linked list of tags per IFD, lets callers add,
 * drop and copy tags and tables, and writes a rebuilt segment into a copy of the file.
 * loadIfdTables scans the markers, checks the TIFF header, reads the 0th IFD and follows its
 * pointer tags to the Exif, Interoperability and GPS IFDs and its next-IFD offset to the 1st IFD
 * with its thumbnail. updateExifSegmentInJPEGFile first runs layoutTables, which drops valueless
 * nodes, sizes and places every table and rewrites the pointer tags. buildSegment then encodes the
 * tables, and the file is copied around the new segment. The table array ends at a null pointer
 * and belongs to the caller until releaseIfdTables.
 */
#include "exif.h"

#include <QLoggingCategory>
#include <QtGlobal>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

// Size of the stack buffers used for copying and for out-of-line numeric values; a numeric value
// larger than this is marked unreadable.
const uint32_t kBlock = 8192;
const uint32_t kMaxSegment = 0xFFFF;    // the segment length field is 16 bits
// 2 length bytes + 6 signature bytes + 8 TIFF header bytes = 16.
const uint32_t kSegmentOverhead = 16;   // length field, "Exif\0\0", TIFF header

// The byte orders, IFD contents and critical-error lines of the parser; off unless asked for with
// QT_LOGGING_RULES="tervane.exif.debug=true".
Q_LOGGING_CATEGORY(exif_log, "tervane.exif", QtInfoMsg)

void exifLog(const char *fmt, ...)
{
    // A fixed 512-byte buffer, so vsnprintf truncates longer messages; trailing newlines and
    // spaces are then trimmed so the log line ends with its text.
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    size_t n = strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == ' '))
        text[--n] = '\0';
    qCDebug(exif_log, "%s", text);
}

const char *ifdName(int ifdType)
{
    switch (ifdType) {
    case IFD_0TH: return "0th";
    case IFD_1ST: return "1st";
    case IFD_EXIF: return "Exif";
    case IFD_GPS: return "GPS";
    case IFD_IO: return "Interoperability";
    }
    return "unknown";
}

// Entries whose type falls outside TYPE_BYTE..TYPE_SRATIONAL are skipped while reading and refused
// by newTagNode.
bool validType(uint16_t type) { return type >= TYPE_BYTE && type <= TYPE_SRATIONAL; }

bool isByteType(uint16_t type)
{
    return type == TYPE_BYTE || type == TYPE_SBYTE || type == TYPE_ASCII || type == TYPE_UNDEFINED;
}

bool isRational(uint16_t type) { return type == TYPE_RATIONAL || type == TYPE_SRATIONAL; }

// ASCII and UNDEFINED values stay raw in byteData; every other type is widened into 32-bit numData
// slots.
bool usesBytes(uint16_t type) { return type == TYPE_ASCII || type == TYPE_UNDEFINED; }

// The default of 1 covers BYTE, SBYTE, ASCII and UNDEFINED; e.g. 3 RATIONALs take 3 × 8 = 24
// bytes.
uint32_t elementSize(uint16_t type)
{
    switch (type) {
    case TYPE_SHORT:
    case TYPE_SSHORT: return 2;
    case TYPE_LONG:
    case TYPE_SLONG: return 4;
    case TYPE_RATIONAL:
    case TYPE_SRATIONAL: return 8;
    default: return 1;
    }
}

uint64_t valueBytes(const TagNodeInfo *node) { return uint64_t(elementSize(node->type)) * node->count; }

// Each rational takes two 32-bit slots, numerator and denominator, so count 3 needs 6 slots.
uint64_t slotCount(uint16_t type, uint32_t count) { return isRational(type) ? uint64_t(count) * 2 : count; }

// Bytes an entry needs beyond its 12 bytes: nothing when the value fits the entry itself.
uint64_t outOfLineBytes(const TagNodeInfo *node)
{
    // A value of 4 bytes or less sits in the entry's own value field.
    uint64_t n = valueBytes(node);
    if (n <= 4)
        return 0;
    // Only byte types can have an odd size, and it is padded to even so the next value starts at
    // an even offset; e.g. ASCII count 5 takes 6 bytes.
    if (isByteType(node->type) && (n & 1))
        ++n;
    return n;
}

// be selects big-endian (MM) order: bytes 12 34 read as 0x1234 big-endian and 0x3412
// little-endian.
uint16_t get16(const uint8_t *p, bool be) { return be ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]); }

uint32_t get32(const uint8_t *p, bool be)
{
    return be ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
              : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

void put16(uint8_t *p, uint16_t v, bool be)
{
    if (be) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
    else { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
}

void put32(uint8_t *p, uint32_t v, bool be)
{
    if (be) { put16(p, uint16_t(v >> 16), true); put16(p + 2, uint16_t(v), true); }
    else { put16(p, uint16_t(v), false); put16(p + 2, uint16_t(v >> 16), false); }
}

// ---------------------------------------------------------------- nodes and tables

void unlinkNode(IfdTable *table, TagNodeInfo *node)
{
    // When the head is removed, table->tags moves to the next node. The node is not freed, and
    // tagsNum is left for the caller to adjust.
    if (node->prev)
        node->prev->next = node->next;
    else
        table->tags = node->next;
    if (node->next)
        node->next->prev = node->prev;
    node->prev = node->next = nullptr;
}

// Walks to the tail on each call, so tags keep the order in which they were added.
void appendNode(IfdTable *table, TagNodeInfo *node)
{
    node->next = nullptr;
    if (!table->tags) {
        node->prev = nullptr;
        table->tags = node;
        return;
    }
    TagNodeInfo *last = table->tags;
    while (last->next)
        last = last->next;
    last->next = node;
    node->prev = last;
}

// Frees the nodes, the thumbnail buffer p and the table; null is ignored.
void freeTable(IfdTable *table)
{
    if (!table)
        return;
    TagNodeInfo *node = table->tags;
    while (node) {
        TagNodeInfo *next = node->next;
        freeTagNode(node);
        node = next;
    }
    free(table->p);
    free(table);
}

// Counts entries up to the terminating null; a null array counts 0.
size_t arraySize(IfdTableArray tables)
{
    size_t n = 0;
    if (tables)
        while (tables[n])
            ++n;
    return n;
}

bool nodeHasValue(const TagNodeInfo *node)
{
    // Unreadable or empty nodes count as valueless, so layoutOnce deletes them and putTagNodeInIfd
    // refuses them.
    if (node->error || node->count == 0)
        return false;
    return usesBytes(node->type) ? node->byteData != nullptr : node->numData != nullptr;
}

// The value of a pointer-like tag, or false when the tag is absent or holds no usable number.
bool pointerValue(IfdTable *table, uint16_t tagId, uint32_t *value)
{
    TagNodeInfo *node = findTagNode(table, tagId);
    // Only the first element is used, and byte or rational types never count as a pointer.
    if (!node || !nodeHasValue(node) || usesBytes(node->type) || isRational(node->type))
        return false;
    *value = node->numData[0];
    return true;
}

// Gives every node with this id the single LONG value. Returns 1 when the table's size changed
// (a node was added or reshaped), 0 when only values changed, ERR_UNKNOWN when adding failed.
int setLongTag(IfdTable *table, uint16_t tagId, uint32_t value, bool addWhenMissing)
{
    int changed = 0;
    bool found = false;
    for (TagNodeInfo *node = table->tags; node; node = node->next) {
        if (node->tagId != tagId || node->error)
            continue;
        found = true;
        // A node of another type, with a count other than 1 or with no numbers, is given one fresh
        // LONG slot, which changes its encoded size.
        if (node->type != TYPE_LONG || node->count != 1 || !node->numData) {
            uint32_t *slot = static_cast<uint32_t *>(calloc(1, sizeof(uint32_t)));
            // Nodes already visited in this loop keep their new value.
            if (!slot)
                return ERR_UNKNOWN;
            free(node->numData);
            free(node->byteData);
            node->byteData = nullptr;
            node->numData = slot;
            node->type = TYPE_LONG;
            node->count = 1;
            changed = 1;
        }
        node->numData[0] = value;
    }
    // An absent tag is added only on request; callers pass false when they only want to zero a
    // pointer that may be stale.
    if (found || !addWhenMissing)
        return changed;
    int result = 0;
    TagNodeInfo *node = newTagNode(tagId, TYPE_LONG, 1, &result);
    if (!node)
        return ERR_UNKNOWN;
    node->numData[0] = value;
    appendNode(table, node);
    ++table->tagsNum;
    return 1;
}

// ---------------------------------------------------------------- segment scan

struct Segment {
    long exifPos = -1;    // file position of the EXIF segment's FF byte
    long insertPos = -1;  // where a new EXIF segment goes when there is none
};

// Without an EXIF segment the new one goes before the quantisation table when only APPn segments
// precede it. When a comment or any other marker comes first (as in ffmpeg's JPEGs and many
// cameras'), it goes right after the start of image and the JFIF APP0 segments that follow it, where
// EXIF readers look for it.
int scanSegments(FILE *f, Segment *seg)
{
    // Five bytes are enough for the "Exif\0" signature check.
    uint8_t b[5];
    if (fseek(f, 0, SEEK_SET) != 0)
        return ERR_INVALID_JPEG;
    if (fread(b, 1, 2, f) != 2)
        return ERR_READ;
    // A JPEG must open with FF D8, the start-of-image marker.
    if (b[0] != 0xFF || b[1] != 0xD8)
        return ERR_INVALID_JPEG;
    // Just past the two start-of-image bytes.
    long afterApp0 = 2;     // end of the APP0 segments directly after the start of image
    bool leadingApp0 = true;
    for (;;) {
        long pos = ftell(f);
        if (pos < 0)
            return ERR_INVALID_JPEG;
        if (fread(b, 1, 2, f) != 2)
            return ERR_READ;
        // Returning with neither position set makes loadIfdTables report no EXIF and
        // updateExifSegmentInJPEGFile report ERR_NO_INSERTION_POINT.
        if (b[0] != 0xFF || b[1] == 0x00 || b[1] == 0xFF)
            return 0;  // not a marker: the file is damaged here, nothing is put into it
        // DB is the quantisation-table marker, so reaching it with only APPn segments before it
        // puts the insertion point in front of it.
        if (b[1] == 0xDB) {
            seg->insertPos = pos;
            return 0;
        }
        const uint8_t marker = b[1];
        // APP0..APP15 are E0..EF; any other marker stops the scan, with the insertion point after
        // the leading APP0 run.
        if (marker < 0xE0 || marker > 0xEF) {
            seg->insertPos = afterApp0;
            return 0;
        }
        if (fread(b, 1, 2, f) != 2)
            return ERR_READ;
        // The big-endian length counts its own two bytes, so the next marker is at pos + 2 +
        // length; e.g. at pos 2 with length 16, the next marker is at 20.
        uint32_t length = get16(b, true);
        if (length < 2)  // a length that does not even cover itself: nothing sensible follows
            return 0;
        // 7 = 2 length bytes + 5 signature bytes. memcmp compares five bytes, including the null
        // after "Exif".
        if (marker == 0xE1 && length >= 7) {
            if (fread(b, 1, 5, f) != 5)
                return ERR_READ;
            if (memcmp(b, "Exif", 5) == 0) {
                seg->exifPos = pos;
                return 0;
            }
        }
        // Turns false at the first APPn that is not APP0 and never back, so afterApp0 stops at the
        // end of the APP0 run that follows the start of image.
        leadingApp0 = leadingApp0 && marker == 0xE0;
        if (leadingApp0)
            afterApp0 = pos + 2 + long(length);
        // Seeking from pos also skips the signature bytes that may just have been read.
        if (fseek(f, pos + 2 + long(length), SEEK_SET) != 0)
            return ERR_INVALID_JPEG;
    }
}

struct ExifHeader {
    uint32_t segLength = 0;  // the segment's length field
    bool bigEndian = false;
    uint32_t ifd0Offset = 8;
};

// Reads 18 bytes from the FF byte: marker 2, length 2, signature 6, then the TIFF byte order 2,
// the value 42 in 2 bytes, and the 0th IFD offset in 4.
int readExifHeader(FILE *f, long exifPos, ExifHeader *h)
{
    uint8_t b[18];
    if (fseek(f, exifPos, SEEK_SET) != 0)
        return ERR_READ;
    if (fread(b, 1, sizeof b, f) != sizeof b)
        return ERR_READ;
    h->segLength = get16(b + 2, true);
    if (b[10] == 'I' && b[11] == 'I')
        h->bigEndian = false;
    else if (b[10] == 'M' && b[11] == 'M')
        h->bigEndian = true;
    else
        return ERR_INVALID_APP1HEADER;
    if (exif_log().isDebugEnabled())
        exifLog("byte order: %s", h->bigEndian ? "MM (big endian)" : "II (little endian)");
    // The 42 is read in the file's own byte order; a length below the 16-byte overhead is
    // rejected, which keeps segLength - 8 from wrapping later.
    if (get16(b + 12, h->bigEndian) != 42 || h->segLength < kSegmentOverhead)
        return ERR_INVALID_APP1HEADER;
    h->ifd0Offset = get32(b + 14, h->bigEndian);
    return 0;
}

// ---------------------------------------------------------------- IFD reading

// Every read is confined to the TIFF data of the EXIF segment, and the value memory of a whole load is
// capped: offsets in a hostile file can make many tags share one big value, and without the cap a
// 64 KiB segment could make us allocate gigabytes.
struct Reader {
    FILE *f;
    // File position of the TIFF header; all IFD and value offsets count from here.
    long tiffBase;
    // The segment length minus its 2 length bytes and 6 signature bytes; e.g. length 1000 leaves
    // 992 readable bytes.
    uint32_t tiffSize;
    uint32_t segLength;
    bool bigEndian;
    // Bytes still allowed for value and thumbnail buffers, starting at 8 × segLength.
    uint64_t budget;
};

bool readAt(Reader &r, uint32_t offset, void *buf, uint32_t len)
{
    // The sum is 64-bit, so offset 0xFFFFFFF0 plus 32 cannot wrap back into range.
    if (uint64_t(offset) + len > r.tiffSize)
        return false;
    if (fseek(r.f, r.tiffBase + long(offset), SEEK_SET) != 0)
        return false;
    return fread(buf, 1, len, r.f) == len;
}

void *takeBudget(Reader &r, uint64_t bytes)
{
    // Zero-byte requests and requests over the remaining budget get null, which callers turn into
    // an unreadable node; the budget is charged only after a successful malloc.
    if (bytes == 0 || bytes > r.budget)
        return nullptr;
    void *p = malloc(size_t(bytes));
    if (p)
        r.budget -= bytes;
    return p;
}

// Fills byteData or numData from the 4-byte value field, which holds the value itself when it fits
// and otherwise its offset. Any failure sets error and leaves no buffer on the node.
void readValue(Reader &r, TagNodeInfo *node, const uint8_t *field)
{
    const uint32_t count = node->count;
    if (count == 0) {
        node->error = 1;
        return;
    }
    // Read even for inline values, but used only when the value is out of line.
    const uint32_t offset = get32(field, r.bigEndian);
    if (usesBytes(node->type)) {
        // An out-of-line byte value must be shorter than the whole segment.
        if (count > 4 && count >= r.segLength) {
            node->error = 1;
            return;
        }
        node->byteData = static_cast<uint8_t *>(takeBudget(r, count));
        if (!node->byteData) {
            node->error = 1;
            return;
        }
        if (count <= 4)
            memcpy(node->byteData, field, count);
        else if (!readAt(r, offset, node->byteData, count)) {
            free(node->byteData);
            node->byteData = nullptr;
            node->error = 1;
        }
        return;
    }
    // Rationals are 8 bytes each, so they are always out of line. The raw words are read into
    // numData and converted in place; each word is copied out before its slot is overwritten.
    if (isRational(node->type)) {
        const uint64_t bytes = uint64_t(count) * 8;
        if (bytes >= r.segLength) {
            node->error = 1;
            return;
        }
        node->numData = static_cast<uint32_t *>(takeBudget(r, bytes));
        if (!node->numData) {
            node->error = 1;
            return;
        }
        uint8_t *raw = reinterpret_cast<uint8_t *>(node->numData);
        if (!readAt(r, offset, raw, uint32_t(bytes))) {
            free(node->numData);
            node->numData = nullptr;
            node->error = 1;
            return;
        }
        // count × 8 is below the 16-bit segment length, so count × 2 cannot overflow.
        for (uint32_t i = 0; i < count * 2; ++i) {
            uint8_t word[4];
            memcpy(word, raw + 4 * i, 4);
            node->numData[i] = get32(word, r.bigEndian);
        }
        return;
    }
    // BYTE, SBYTE, SHORT, SSHORT, LONG and SLONG are widened without sign extension into one
    // 32-bit slot each.
    const uint32_t size = elementSize(node->type);
    const uint64_t bytes = uint64_t(size) * count;
    if (bytes > kBlock) {
        node->error = 1;
        return;
    }
    uint8_t block[kBlock];
    const uint8_t *src = field;
    // E.g. two SHORTs (4 bytes) come from the entry field, while three SHORTs (6 bytes) are read
    // from the offset into the block.
    if (bytes > 4) {
        if (!readAt(r, offset, block, uint32_t(bytes))) {
            node->error = 1;
            return;
        }
        src = block;
    }
    node->numData = static_cast<uint32_t *>(takeBudget(r, uint64_t(count) * 4));
    if (!node->numData) {
        node->error = 1;
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *e = src + size_t(i) * size;
        node->numData[i] = size == 1 ? e[0] : size == 2 ? get16(e, r.bigEndian) : get32(e, r.bigEndian);
    }
}

// Reads the entry count, the 12-byte entries and, for the 0th IFD only, the next-IFD offset after
// the entries. Unknown types are skipped; unreadable entries are kept and flagged but not counted
// in tagsNum.
IfdTable *readIfd(Reader &r, uint32_t offset, int ifdType)
{
    uint8_t b[12];
    if (!readAt(r, offset, b, 2))
        return nullptr;
    const uint32_t entries = get16(b, r.bigEndian);
    // E.g. 10 entries at offset 8 end at 8 + 2 + 120 = 130, where the next-IFD offset starts.
    const uint64_t end = uint64_t(offset) + 2 + uint64_t(entries) * 12;
    if (end > r.tiffSize)
        return nullptr;
    IfdTable *table = static_cast<IfdTable *>(calloc(1, sizeof(IfdTable)));
    if (!table)
        return nullptr;
    table->ifdType = ifdType;
    if (ifdType == IFD_0TH) {
        if (!readAt(r, uint32_t(end), b, 4)) {
            freeTable(table);
            return nullptr;
        }
        table->nextIfdOffset = get32(b, r.bigEndian);
    }
    for (uint32_t i = 0; i < entries; ++i) {
        if (!readAt(r, offset + 2 + 12 * i, b, 12)) {
            freeTable(table);
            return nullptr;
        }
        const uint16_t type = get16(b + 2, r.bigEndian);
        if (!validType(type))
            continue;
        TagNodeInfo *node = static_cast<TagNodeInfo *>(calloc(1, sizeof(TagNodeInfo)));
        if (!node) {
            freeTable(table);
            return nullptr;
        }
        node->tagId = get16(b, r.bigEndian);
        node->type = type;
        node->count = get32(b + 4, r.bigEndian);
        readValue(r, node, b + 8);
        appendNode(table, node);
        if (!node->error)
            ++table->tagsNum;
        if (exif_log().isDebugEnabled())
            exifLog("  %s IFD tag %u type %u count %u%s", ifdName(ifdType), node->tagId, node->type,
                    node->count, node->error ? " (unreadable)" : "");
    }
    // The thumbnail is copied into p when both its offset and length tags are nonzero. If the copy
    // fails, p is null and pLength stays 0 from calloc, but the table is still returned.
    if (ifdType == IFD_1ST) {
        uint32_t at = 0, length = 0;
        if (pointerValue(table, TAG_JPEGInterchangeFormat, &at) && at != 0
            && pointerValue(table, TAG_JPEGInterchangeFormatLength, &length) && length != 0) {
            table->p = static_cast<uint8_t *>(takeBudget(r, length));
            if (table->p && readAt(r, at, table->p, length)) {
                table->pLength = length;
            } else {
                free(table->p);
                table->p = nullptr;
            }
        }
    }
    return table;
}

// ---------------------------------------------------------------- layout

int layoutOnce(IfdTableArray tables, bool *changed)
{
    *changed = false;
    for (size_t i = 0; tables[i]; ++i) {
        IfdTable *t = tables[i];
        TagNodeInfo *node = t->tags;
        // 2 count bytes plus 4 next-offset bytes; e.g. three inline tags and one 10-byte ASCII tag
        // give 6 + 48 + 10 = 64.
        uint64_t length = 2 + 4;
        uint16_t usable = 0;
        while (node) {
            TagNodeInfo *next = node->next;
            if (!nodeHasValue(node)) {
                unlinkNode(t, node);
                freeTagNode(node);
            } else {
                ++usable;
                length += 12 + outOfLineBytes(node);
            }
            node = next;
        }
        if (t->ifdType == IFD_1ST)
            length += t->pLength;
        // Each table must fit a segment by itself, which also keeps the 16-bit length field from
        // truncating.
        if (length > kMaxSegment - kSegmentOverhead)
            return ERR_UNKNOWN;
        t->tagsNum = usable;
        t->length = uint16_t(length);
        // Cleared on every table; only the 0th receives the 1st IFD's offset below.
        t->nextIfdOffset = 0;
    }
    IfdTable *ifd0 = findIfdTable(tables, IFD_0TH);
    if (!ifd0)
        return 0;
    IfdTable *ifd1 = findIfdTable(tables, IFD_1ST);
    IfdTable *exif = findIfdTable(tables, IFD_EXIF);
    IfdTable *io = findIfdTable(tables, IFD_IO);
    IfdTable *gps = findIfdTable(tables, IFD_GPS);
    const uint32_t len0 = ifd0->length, lenExif = exif ? exif->length : 0, lenIo = io ? io->length : 0;
    const uint32_t lenGps = gps ? gps->length : 0, len1 = ifd1 ? ifd1->length : 0;
    // All tables together must fit within the 16-bit segment length.
    if (kSegmentOverhead + len0 + lenExif + lenIo + lenGps + len1 > kMaxSegment)
        return ERR_UNKNOWN;

    int r = 0;
    // A negative result aborts the pass; a positive one means a table changed size, so offsets
    // must be computed again.
    auto track = [&](int result) {
        if (result < 0)
            return false;
        if (result > 0)
            *changed = true;
        return true;
    };
    // Offsets count from the TIFF header; e.g. with a 0th length of 100 and an Exif length of 60,
    // Exif is at 108 and Interoperability at 168.
    ifd0->offset = 8;
    if (exif)
        exif->offset = uint16_t(8 + len0);
    if (io)
        io->offset = uint16_t(8 + len0 + lenExif);
    if (gps)
        gps->offset = uint16_t(8 + len0 + lenExif + lenIo);
    if (ifd1) {
        const uint32_t at = 8 + len0 + lenExif + lenIo + lenGps;
        ifd1->offset = uint16_t(at);
        ifd0->nextIfdOffset = at;
        // The thumbnail ends the 1st IFD's block, so its offset is the block end minus its length;
        // e.g. 1st at 400 with length 1200 and a 1000-byte thumbnail puts it at 600.
        if (ifd1->p && findTagNode(ifd1, TAG_JPEGInterchangeFormatLength))
            r = setLongTag(ifd1, TAG_JPEGInterchangeFormat, at + len1 - ifd1->pLength, true);
        else  // the thumbnail did not come along, so nothing may point at where it was
            r = setLongTag(ifd1, TAG_JPEGInterchangeFormat, 0, false);
        if (!track(r))
            return ERR_UNKNOWN;
    }
    if (exif) {
        if (!track(setLongTag(ifd0, TAG_ExifIFDPointer, 8 + len0, true)))
            return ERR_UNKNOWN;
        // The Interoperability pointer lives in the Exif IFD, so without an Exif table it is left
        // alone.
        r = io ? setLongTag(exif, TAG_InteroperabilityIFDPointer, 8 + len0 + lenExif, true)
               : setLongTag(exif, TAG_InteroperabilityIFDPointer, 0, false);
        if (!track(r))
            return ERR_UNKNOWN;
    } else if (!track(setLongTag(ifd0, TAG_ExifIFDPointer, 0, false))) {
        return ERR_UNKNOWN;
    }
    r = gps ? setLongTag(ifd0, TAG_GPSInfoIFDPointer, 8 + len0 + lenExif + lenIo, true)
            : setLongTag(ifd0, TAG_GPSInfoIFDPointer, 0, false);
    if (!track(r))
        return ERR_UNKNOWN;
    return 0;
}

int layoutTables(IfdTableArray tables)
{
    // A null array is a successful no-op.
    if (!tables)
        return 0;
    // Adding or reshaping a pointer tag changes lengths, hence offsets: lay out again. The second pass
    // finds every pointer tag in place, so this settles at once.
    for (int pass = 0; pass < 4; ++pass) {
        bool changed = false;
        int r = layoutOnce(tables, &changed);
        if (r != 0 || !changed)
            return r;
    }
    // Still changing after four passes counts as a failure.
    return ERR_UNKNOWN;
}

// ---------------------------------------------------------------- writing

// Encodes one value in the target byte order; `out` has room for valueBytes(node).
void encodeValue(const TagNodeInfo *node, uint8_t *out, bool be)
{
    const uint32_t count = node->count;
    switch (node->type) {
    case TYPE_ASCII:
    case TYPE_UNDEFINED:
        memcpy(out, node->byteData, count);
        break;
    case TYPE_BYTE:
    case TYPE_SBYTE:
        // numData was widened when read, so each slot is truncated back to the element's width.
        for (uint32_t i = 0; i < count; ++i)
            out[i] = uint8_t(node->numData[i]);
        break;
    case TYPE_SHORT:
    case TYPE_SSHORT:
        for (uint32_t i = 0; i < count; ++i)
            put16(out + 2 * size_t(i), uint16_t(node->numData[i]), be);
        break;
    default:  // LONG, SLONG, RATIONAL, SRATIONAL: 32-bit words
        // slotCount doubles the count for rationals, so both words of each element are written.
        for (uint64_t i = 0; i < slotCount(node->type, count); ++i)
            put32(out + 4 * size_t(i), node->numData[i], be);
        break;
    }
}

// Writes the entry count, the entries in list order and the next-IFD offset at the table's offset.
// Out-of-line values follow in the order layoutOnce counted them, and the thumbnail comes last.
void encodeIfd(const IfdTable *t, uint8_t *tiff, bool be)
{
    uint8_t *p = tiff + t->offset;
    put16(p, t->tagsNum, be);
    p += 2;
    // Relies on tagsNum matching the list length, which layoutOnce sets; e.g. a table at 8 with 5
    // tags puts values from 8 + 2 + 60 + 4 = 74.
    uint32_t outOfLine = t->offset + 2 + 12 * uint32_t(t->tagsNum) + 4;
    for (const TagNodeInfo *node = t->tags; node; node = node->next) {
        put16(p, node->tagId, be);
        put16(p + 2, node->type, be);
        put32(p + 4, node->count, be);
        if (valueBytes(node) <= 4) {
            memset(p + 8, 0, 4);
            encodeValue(node, p + 8, be);
        } else {
            put32(p + 8, outOfLine, be);
            encodeValue(node, tiff + outOfLine, be);  // padding bytes are already zero
            outOfLine += uint32_t(outOfLineBytes(node));
        }
        p += 12;
    }
    put32(p, t->nextIfdOffset, be);
    if (t->ifdType == IFD_1ST && t->p)
        memcpy(tiff + outOfLine, t->p, t->pLength);
}

// The whole segment from FF E1 on, or null when there is no 0th IFD (nothing to write) or no memory.
uint8_t *buildSegment(IfdTableArray tables, bool be, uint32_t *size, int *result)
{
    *size = 0;
    *result = 0;
    if (!findIfdTable(tables, IFD_0TH))
        return nullptr;
    // E.g. tables of 130 and 70 bytes give a length field of 216, and the buffer is 2 bytes larger
    // for FF E1.
    uint32_t segLength = kSegmentOverhead;
    for (size_t i = 0; tables[i]; ++i)
        segLength += tables[i]->length;
    // calloc zeroes the buffer, so padding bytes and the inline field remainders need no writes.
    uint8_t *seg = static_cast<uint8_t *>(calloc(1, segLength + 2));
    if (!seg) {
        *result = ERR_MEMORY;
        return nullptr;
    }
    seg[0] = 0xFF;
    seg[1] = 0xE1;
    put16(seg + 2, uint16_t(segLength), true);
    memcpy(seg + 4, "Exif\0\0", 6);
    uint8_t *tiff = seg + 10;
    // The byte order is the source file's; when the file had no EXIF, the header default gives
    // little-endian.
    tiff[0] = tiff[1] = be ? 'M' : 'I';
    put16(tiff + 2, 42, be);
    // The 0th IFD always sits at offset 8, matching layoutOnce.
    put32(tiff + 4, 8, be);
    // The same order in which layoutOnce assigned the offsets.
    static const int order[] = {IFD_0TH, IFD_EXIF, IFD_IO, IFD_GPS, IFD_1ST};
    for (int type : order)
        if (const IfdTable *t = findIfdTable(tables, type))
            encodeIfd(t, tiff, be);
    *size = segLength + 2;
    return seg;
}

// Copies limit bytes, or everything up to end of file when toEnd. A short read is an error only
// when a fixed count was requested.
int copyBytes(FILE *from, FILE *to, uint64_t limit, bool toEnd)
{
    uint8_t block[kBlock];
    while (toEnd || limit > 0) {
        size_t want = toEnd || limit > kBlock ? kBlock : size_t(limit);
        size_t got = fread(block, 1, want, from);
        if (got > 0 && fwrite(block, 1, got, to) != got)
            return ERR_WRITE;
        if (!toEnd)
            limit -= got;
        if (got < want) {
            if (ferror(from))
                return ERR_READ;
            return toEnd ? 0 : ERR_READ;
        }
    }
    return 0;
}

// On POSIX, device and inode are compared, so two paths to one file match. If either stat fails,
// e.g. for a destination that does not exist yet, the files count as different. On Windows only
// identical path strings match.
bool sameFile(const char *a, const char *b)
{
#ifdef _WIN32
    return strcmp(a, b) == 0;
#else
    struct stat sa, sb;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
}

} // namespace

// ---------------------------------------------------------------- public operations

IfdTable *findIfdTable(IfdTableArray tables, int ifdType)
{
    for (size_t i = 0; tables && tables[i]; ++i)
        if (tables[i]->ifdType == ifdType)
            return tables[i];
    return nullptr;
}

TagNodeInfo *findTagNode(IfdTable *table, uint16_t tagId)
{
    // Returns the first node with the id, unreadable ones included; a null table gives null.
    for (TagNodeInfo *node = table ? table->tags : nullptr; node; node = node->next)
        if (node->tagId == tagId)
            return node;
    return nullptr;
}

// Returns a null-terminated array with room for five tables. result is the number of tables
// loaded, or ERR_INVALID_IFD when a secondary IFD failed, in which case the others are still
// returned. Otherwise the return is null with a negative result, or with 0 when there is no EXIF
// segment.
IfdTableArray loadIfdTables(const char *path, int *result)
{
    int dummy;
    if (!result)
        result = &dummy;
    *result = 0;
    FILE *f = path ? fopen(path, "rb") : nullptr;
    if (!f) {
        *result = ERR_READ;
        return nullptr;
    }
    Segment seg;
    int r = scanSegments(f, &seg);
    if (r < 0 || seg.exifPos < 0) {
        fclose(f);
        *result = r < 0 ? r : 0;
        return nullptr;
    }
    ExifHeader header;
    r = readExifHeader(f, seg.exifPos, &header);
    if (r < 0) {
        fclose(f);
        *result = r;
        return nullptr;
    }
    // The segment length is already known to be at least 16, so segLength - 8 cannot wrap.
    Reader reader{f, seg.exifPos + 10, header.segLength - 8, header.segLength, header.bigEndian,
                  uint64_t(header.segLength) * 8};
    IfdTableArray tables = static_cast<IfdTableArray>(calloc(6, sizeof(IfdTable *)));
    if (!tables) {
        fclose(f);
        *result = ERR_MEMORY;
        return nullptr;
    }
    size_t n = 0;
    bool failed = false;
    // A failed IFD is recorded but does not stop the loads that follow.
    auto load = [&](uint32_t offset, int type) -> IfdTable * {
        IfdTable *t = readIfd(reader, offset, type);
        if (t) {
            tables[n++] = t;
        } else {
            failed = true;
            if (exif_log().isDebugEnabled())
                exifLog("critical error in %s IFD\n", ifdName(type));
        }
        return t;
    };
    IfdTable *ifd0 = load(header.ifd0Offset, IFD_0TH);
    if (!ifd0) {
        fclose(f);
        free(tables);
        *result = ERR_INVALID_IFD;
        return nullptr;
    }
    uint32_t offset = 0;
    if (pointerValue(ifd0, TAG_ExifIFDPointer, &offset) && offset != 0) {
        IfdTable *exif = load(offset, IFD_EXIF);
        // The Interoperability IFD is reached only through a loaded Exif IFD.
        if (exif && pointerValue(exif, TAG_InteroperabilityIFDPointer, &offset) && offset != 0)
            load(offset, IFD_IO);
    }
    if (pointerValue(ifd0, TAG_GPSInfoIFDPointer, &offset) && offset != 0)
        load(offset, IFD_GPS);
    // Only the 0th IFD reads a next offset, so at most one 1st IFD is loaded.
    if (ifd0->nextIfdOffset != 0)
        load(ifd0->nextIfdOffset, IFD_1ST);
    fclose(f);
    *result = failed ? ERR_INVALID_IFD : int(n);
    return tables;
}

void releaseIfdTables(IfdTableArray tables)
{
    for (size_t i = 0; tables && tables[i]; ++i)
        freeTable(tables[i]);
    free(tables);
}

// Frees every table of this type and packs the rest to the front. The freed slots are set to null
// so the array stays null-terminated; the array is not reallocated.
int removeIfdTableFromIfdTableArray(IfdTableArray tables, int ifdType)
{
    if (!tables)
        return 0;
    int removed = 0;
    size_t out = 0;
    for (size_t i = 0; tables[i]; ++i) {
        if (tables[i]->ifdType == ifdType) {
            freeTable(tables[i]);
            ++removed;
        } else {
            tables[out++] = tables[i];
        }
    }
    for (size_t i = out; i < out + size_t(removed); ++i)
        tables[i] = nullptr;
    return removed;
}

// On success the old array is freed and a new one with one more table and a terminator is
// returned. On failure null is returned and the old array is untouched, so the caller keeps it.
IfdTableArray addEmptyIfdTable(IfdTableArray tables, int ifdType, int *result)
{
    int dummy;
    if (!result)
        result = &dummy;
    if (ifdType < IFD_0TH || ifdType > IFD_IO) {
        *result = ERR_INVALID_POINTER;
        return nullptr;
    }
    if (findIfdTable(tables, ifdType)) {
        *result = ERR_ALREADY_EXIST;
        return nullptr;
    }
    const size_t n = arraySize(tables);
    IfdTableArray grown = static_cast<IfdTableArray>(calloc(n + 2, sizeof(IfdTable *)));
    IfdTable *table = static_cast<IfdTable *>(calloc(1, sizeof(IfdTable)));
    if (!grown || !table) {
        free(grown);
        free(table);
        *result = ERR_MEMORY;
        return nullptr;
    }
    table->ifdType = ifdType;
    for (size_t i = 0; i < n; ++i)
        grown[i] = tables[i];
    grown[n] = table;
    free(tables);
    *result = layoutTables(grown);
    return grown;
}

TagNodeInfo *newTagNode(uint16_t tagId, uint16_t type, uint32_t count, int *result)
{
    int dummy;
    if (!result)
        result = &dummy;
    if (!validType(type)) {
        *result = ERR_INVALID_TYPE;
        return nullptr;
    }
    if (count == 0) {
        *result = ERR_INVALID_COUNT;
        return nullptr;
    }
    // Caps the encoded size at 65535 bytes; e.g. 20000 LONGs (80000 bytes) are refused with
    // ERR_MEMORY.
    if (uint64_t(elementSize(type)) * count > kMaxSegment) {
        *result = ERR_MEMORY;
        return nullptr;
    }
    TagNodeInfo *node = static_cast<TagNodeInfo *>(calloc(1, sizeof(TagNodeInfo)));
    if (!node) {
        *result = ERR_MEMORY;
        return nullptr;
    }
    node->tagId = tagId;
    node->type = type;
    node->count = count;
    // Zeroed storage: count bytes for ASCII and UNDEFINED, otherwise one 32-bit slot per element,
    // two per rational.
    if (usesBytes(type))
        node->byteData = static_cast<uint8_t *>(calloc(count, 1));
    else
        node->numData = static_cast<uint32_t *>(calloc(size_t(slotCount(type, count)), sizeof(uint32_t)));
    if (!node->byteData && !node->numData) {
        free(node);
        *result = ERR_MEMORY;
        return nullptr;
    }
    *result = 0;
    return node;
}

void freeTagNode(TagNodeInfo *node)
{
    if (!node)
        return;
    free(node->numData);
    free(node->byteData);
    free(node);
}

// Removes every node with the id and returns how many were removed; tagsNum drops only for nodes
// that had been counted, so unreadable nodes leave it unchanged.
int dropTagFromIfd(IfdTableArray tables, int ifdType, uint16_t tagId)
{
    if (!tables)
        return ERR_INVALID_POINTER;
    IfdTable *table = findIfdTable(tables, ifdType);
    if (!table)
        return ERR_NOT_EXIST;
    int dropped = 0;
    TagNodeInfo *node = table->tags;
    while (node) {
        TagNodeInfo *next = node->next;
        if (node->tagId == tagId) {
            if (!node->error && table->tagsNum > 0)
                --table->tagsNum;
            unlinkNode(table, node);
            freeTagNode(node);
            ++dropped;
        }
        node = next;
    }
    return dropped;
}

// Appends a deep copy, so the caller keeps ownership of node; an id already in the table is
// refused, not replaced.
int putTagNodeInIfd(IfdTableArray tables, int ifdType, const TagNodeInfo *node)
{
    if (!tables || !node || !validType(node->type) || !nodeHasValue(node))
        return ERR_INVALID_POINTER;
    IfdTable *table = findIfdTable(tables, ifdType);
    if (!table)
        return ERR_NOT_EXIST;
    if (findTagNode(table, node->tagId))
        return ERR_ALREADY_EXIST;
    int r = 0;
    TagNodeInfo *copy = newTagNode(node->tagId, node->type, node->count, &r);
    if (!copy)
        return ERR_UNKNOWN;
    if (usesBytes(node->type))
        memcpy(copy->byteData, node->byteData, node->count);
    else
        memcpy(copy->numData, node->numData, size_t(slotCount(node->type, node->count)) * sizeof(uint32_t));
    appendNode(table, copy);
    ++table->tagsNum;
    return 0;
}

// Writes the source bytes up to the old EXIF segment or the insertion point, then the rebuilt
// segment, then the rest of the source after the old segment. Returns 1 on success and a negative
// code otherwise. Layout changes the tables even when a later step fails.
int updateExifSegmentInJPEGFile(const char *source, const char *destination, IfdTableArray tables)
{
    int r = layoutTables(tables);
    if (r != 0)
        return r;
    FILE *in = source ? fopen(source, "rb") : nullptr;
    if (!in)
        return ERR_READ;
    Segment seg;
    r = scanSegments(in, &seg);
    ExifHeader header;
    if (r == 0 && seg.exifPos >= 0)
        r = readExifHeader(in, seg.exifPos, &header);
    else if (r == 0 && seg.insertPos < 0)
        r = ERR_NO_INSERTION_POINT;
    if (r < 0) {
        fclose(in);
        return r;
    }
    // Opening the destination truncates it: when it is the source, the photo would be gone.
    if (!destination || sameFile(source, destination)) {
        fclose(in);
        return ERR_WRITE;
    }
    uint32_t segSize = 0;
    // With no 0th IFD the segment is null and nothing is written in its place, so an existing EXIF
    // segment is dropped.
    uint8_t *segment = buildSegment(tables, header.bigEndian, &segSize, &r);
    if (r < 0) {
        fclose(in);
        return r;
    }
    // Opened only after every check, so the earlier failures leave the destination untouched.
    FILE *out = fopen(destination, "wb");
    if (!out) {
        free(segment);
        fclose(in);
        return ERR_WRITE;
    }
    const long copyLength = seg.exifPos >= 0 ? seg.exifPos : seg.insertPos;
    if (fseek(in, 0, SEEK_SET) != 0)
        r = ERR_READ;
    if (r == 0)
        r = copyBytes(in, out, uint64_t(copyLength), false);
    if (r == 0 && segment && fwrite(segment, 1, segSize, out) != segSize)
        r = ERR_WRITE;
    free(segment);
    // Skips the old segment: 2 marker bytes plus its length field.
    if (r == 0 && seg.exifPos >= 0 && fseek(in, seg.exifPos + long(header.segLength) + 2, SEEK_SET) != 0)
        r = ERR_READ;
    if (r == 0)
        r = copyBytes(in, out, 0, true);
    fclose(in);
    // Buffered writes can fail only at close, so a failing fclose also counts as a write error.
    if (fclose(out) != 0 && r == 0)
        r = ERR_WRITE;
    return r == 0 ? 1 : r;
}
