// Arbitrary bytes as a photo, through the whole tagging path: load the EXIF tables, put the GPS block,
// write the new file. Beyond memory safety it checks what tagging promises: a file we wrote reads back
// cleanly with our position in it, and tagging our own output again gives the same bytes.
#include "exif.h"
#include "gps_exif.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Per-process work directory, set once in LLVMFuzzerInitialize and shared by every input and by
// cleanUp.
std::string g_dir;

void cleanUp()
{
    // rmdir removes only an empty directory, so the files go first.
    for (const char *name : {"/in.jpg", "/out.jpg", "/again.jpg"})
        remove((g_dir + name).c_str());
    rmdir(g_dir.c_str());
}

// Discards every Qt message so per-input logging does not flood the fuzzer's output.
void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

std::vector<uint8_t> slurp(const std::string &path)
{
    std::vector<uint8_t> bytes;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        uint8_t block[8192];
        size_t n;
        while ((n = fread(block, 1, sizeof block, f)) > 0)
            bytes.insert(bytes.end(), block, block + n);
        fclose(f);
    }
    return bytes;
}

void check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "invariant broken: %s\n", what);
        abort();
    }
}

void checkGps(IfdTableArray tables)
{
    IfdTable *gps = findIfdTable(tables, IFD_GPS);
    check(gps && gps->tagsNum == 6, "GPS IFD holds the six tags");
    TagNodeInfo *lat = findTagNode(gps, TAG_GPSLatitude);
    check(lat && lat->type == TYPE_RATIONAL && lat->count == 3 && lat->numData, "latitude read back");
    // Each rational takes a numerator and a denominator slot. From -33.8688 this gives 33 degrees
    // in [0] and 52 minutes in [2] (0.8688 × 60 = 52.128), with seconds over a denominator of
    // 1000000 in [5].
    check(lat->numData[0] == 33 && lat->numData[2] == 52 && lat->numData[5] == 1000000, "latitude value");
    TagNodeInfo *ref = findTagNode(gps, TAG_GPSLatitudeRef);
    // The latitude is negative, so its reference must be "S".
    check(ref && ref->byteData && strcmp(reinterpret_cast<char *>(ref->byteData), "S") == 0, "latitude ref");
    TagNodeInfo *alt = findTagNode(gps, TAG_GPSAltitudeRef);
    // The altitude -12.5 is below sea level, so the reference must be 1.
    check(alt && alt->numData && alt->numData[0] == 1, "altitude ref");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quiet);
    // /dev/shm is used when writable, so each input's file writes stay in memory.
    const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    // The pid keeps parallel fuzzing jobs out of each other's files.
    g_dir = std::string(base) + "/tervane-exif-fuzz-" + std::to_string(getpid());
    std::string cmd = "mkdir -p '" + g_dir + "'";
    if (system(cmd.c_str()) != 0)
        abort();
    atexit(cleanUp);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string src = g_dir + "/in.jpg", dst = g_dir + "/out.jpg", again = g_dir + "/again.jpg";
    FILE *f = fopen(src.c_str(), "wb");
    if (!f)
        abort();
    if (size)
        fwrite(data, 1, size, f);
    fclose(f);
    // Clearing the last output keeps a stale file from being read as this input's result.
    remove(dst.c_str());

    const double lat = -33.8688, lon = 151.2093, alt = -12.5;
    int code = write_gps_exif(QString::fromStdString(src), QString::fromStdString(dst), lat, lon, alt);
    // Only a return of 1 leads on to the checks; any other code ends the input here.
    if (code == 1) {
        int result = 0;
        IfdTableArray tables = loadIfdTables(dst.c_str(), &result);
        check(result >= 4, "our own output loads without error");
        checkGps(tables);
        releaseIfdTables(tables);

        remove(again.c_str());
        code = write_gps_exif(QString::fromStdString(dst), QString::fromStdString(again), lat, lon, alt);
        check(code == 1, "our own output can be tagged again");
        // Tagging a file that already carries this position must give the same bytes.
        check(slurp(dst) == slurp(again), "tagging is idempotent");
    }
    return 0;
}
