#ifndef TERVANE_EXIF_EXIF_H
#define TERVANE_EXIF_EXIF_H

// A small EXIF library for JPEG files: read the EXIF segment into one table per IFD, edit tags, and
// write a copy of the file carrying a freshly laid out segment. Plain records, negative error codes,
// buffered stdio only. Paths are in the local 8-bit encoding (what fopen expects).

#include <cstdint>

// IFD types
enum {
    IFD_0TH = 1,
    IFD_1ST = 2,
    IFD_EXIF = 3,
    IFD_GPS = 4,
    IFD_IO = 5
};

// Tag types
enum {
    TYPE_BYTE = 1,
    TYPE_ASCII = 2,
    TYPE_SHORT = 3,
    TYPE_LONG = 4,
    TYPE_RATIONAL = 5,
    TYPE_SBYTE = 6,
    TYPE_UNDEFINED = 7,
    TYPE_SSHORT = 8,
    TYPE_SLONG = 9,
    TYPE_SRATIONAL = 10
};

// Tags the layout keeps consistent, and the GPS tags this program writes.
enum {
    TAG_JPEGInterchangeFormat = 513,
    TAG_JPEGInterchangeFormatLength = 514,
    TAG_ExifIFDPointer = 34665,
    TAG_GPSInfoIFDPointer = 34853,
    TAG_InteroperabilityIFDPointer = 40965,
    TAG_GPSLatitudeRef = 1,
    TAG_GPSLatitude = 2,
    TAG_GPSLongitudeRef = 3,
    TAG_GPSLongitude = 4,
    TAG_GPSAltitudeRef = 5,
    TAG_GPSAltitude = 6
};

// Results: 0 or positive is success.
enum {
    ERR_READ = -1,          // source cannot be opened or read, or a seek fails
    ERR_WRITE = -2,         // destination cannot be opened or written (or is the source itself)
    ERR_INVALID_JPEG = -3,  // no start-of-image marker, or a seek fails while scanning segments
    ERR_INVALID_APP1HEADER = -4,
    ERR_INVALID_IFD = -5,
    ERR_NO_INSERTION_POINT = -6, // no EXIF segment, and the segments end in bytes that are no marker
    ERR_INVALID_TYPE = -7,
    ERR_INVALID_COUNT = -8,
    ERR_INVALID_POINTER = -9,
    ERR_NOT_EXIST = -10,
    ERR_ALREADY_EXIST = -11,
    ERR_UNKNOWN = -12,      // a tag cannot be added (also: the tags no longer fit in one segment)
    ERR_MEMORY = -13
};

struct TagNodeInfo {
    uint16_t tagId;
    uint16_t type;
    uint32_t count;
    uint32_t *numData;  // numeric types: one slot per value, two per (S)RATIONAL value
    uint8_t *byteData;  // ASCII and UNDEFINED: count bytes
    uint16_t error;     // value unreadable or empty: dropped before writing
    TagNodeInfo *prev;
    TagNodeInfo *next;
};

struct IfdTable {
    int ifdType;
    uint16_t tagsNum;
    TagNodeInfo *tags;
    uint32_t nextIfdOffset;
    uint16_t offset;
    uint16_t length;
    uint8_t *p;         // 1st IFD: the embedded JPEG thumbnail
    uint32_t pLength;
};

// A null-terminated array of table pointers, at most one per IFD type. The caller owns it.
typedef IfdTable **IfdTableArray;

IfdTableArray loadIfdTables(const char *path, int *result);
void releaseIfdTables(IfdTableArray tables);
int removeIfdTableFromIfdTableArray(IfdTableArray tables, int ifdType);
// On success returns a new array and releases the old one (not its tables, which move over).
// On failure returns null and the old array stays the caller's.
IfdTableArray addEmptyIfdTable(IfdTableArray tables, int ifdType, int *result);

// Value sizes beyond what one EXIF segment can hold are refused with ERR_MEMORY.
TagNodeInfo *newTagNode(uint16_t tagId, uint16_t type, uint32_t count, int *result);
void freeTagNode(TagNodeInfo *node);
// Returns how many nodes were dropped; ERR_INVALID_POINTER without an array, ERR_NOT_EXIST without that table.
int dropTagFromIfd(IfdTableArray tables, int ifdType, uint16_t tagId);
int putTagNodeInIfd(IfdTableArray tables, int ifdType, const TagNodeInfo *node);

// 1 on success. Without an EXIF segment in the source, the new one goes right before the first
// quantisation table when only APPn segments precede it, else right after the start of image and the
// APP0 segments that directly follow it. A source whose segments run into bytes that are no marker
// fails with ERR_NO_INSERTION_POINT before anything is written.
int updateExifSegmentInJPEGFile(const char *source, const char *destination, IfdTableArray tables);

// Lookup helpers for callers and tests.
IfdTable *findIfdTable(IfdTableArray tables, int ifdType);
TagNodeInfo *findTagNode(IfdTable *table, uint16_t tagId);

#endif
