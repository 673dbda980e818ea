// The EXIF GPS writer, checked the way a photo's next reader sees it: every tagged file is read back by
// two independent EXIF readers (exiftool and exiv2) and decoded as a picture.
#include "exif.h"
#include "gps_exif.h"

#include <QtTest>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <functional>

namespace {

// Builds a small real JPEG in memory: a dark cyan fill with a yellow rectangle in the middle, so a
// change to the pixel data shows up when decoded images are compared; the tests use its output as
// a source with no EXIF segment.
QByteArray qtJpeg(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    QPainter p(&img);
    p.fillRect(w / 4, h / 4, w / 2, h / 2, Qt::yellow);
    p.end();
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG", 60);
    return bytes;
}

// Succeeds only if the whole buffer was written; an empty buffer gives an empty file and still
// counts as success.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A missing or unreadable file yields an empty array, which callers then compare like any other
// content.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// exitCode stays -1 and out and err stay empty unless the process started within 10 s and finished
// within 30 s.
struct ToolRun {
    bool started = false;
    int exitCode = -1;
    QByteArray out, err;
};

ToolRun runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    ToolRun r;
    r.started = p.waitForStarted(10000);
    if (r.started && p.waitForFinished(30000)) {
        r.exitCode = p.exitCode();
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
    }
    return r;
}

// exiftool's view of a file: "Group:Tag" -> value, numbers as numbers.
QVariantMap exiftoolTags(const QString &path)
{
    // -j gives JSON, -G1 prefixes each tag with its specific group such as IFD0 or GPS, -a keeps
    // duplicate tags and -n prints numbers instead of formatted text.
    ToolRun r = runTool("exiftool", {"-j", "-G1", "-a", "-n", path});
    if (!r.started || r.exitCode != 0)
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(r.out);
    // exiftool prints a one-element array for a single file; that element's object becomes the tag
    // map.
    QVariantMap tags = doc.array().first().toObject().toVariantMap();
    // Entries about the file on disk, the tool itself, or values computed from other tags differ
    // between source and tagged copy, so they are dropped before tag-by-tag comparison.
    for (auto it = tags.begin(); it != tags.end();) {
        const QString key = it.key();
        if (key == "SourceFile" || key.startsWith("System:") || key.startsWith("ExifTool:ExifToolVersion")
            || key.startsWith("Composite:"))
            it = tags.erase(it);
        else
            ++it;
    }
    return tags;
}

// exiv2's view: "Exif.Group.Tag" -> raw value text (rationals as n/d). Warnings on stderr are kept.
QMap<QString, QString> exiv2Tags(const QString &path, QByteArray *warnings)
{
    ToolRun r = runTool("exiv2", {"-q", "-Pkv", path});
    *warnings = r.err;
    QMap<QString, QString> tags;
    if (!r.started)
        return tags;
    for (const QByteArray &line : r.out.split('\n')) {
        const QString text = QString::fromUtf8(line);
        // The key ends at the first space; mid(gap).trimmed() removes the column padding but keeps
        // spaces inside the value, such as those between the three rationals of a coordinate.
        const int gap = text.indexOf(' ');
        if (gap > 0)
            tags.insert(text.left(gap), text.mid(gap).trimmed());
    }
    return tags;
}

// Where the EXIF segment of a file starts, its length field, and the byte order of its TIFF header.
struct SegmentInfo {
    int pos = -1;
    int length = 0;
    QByteArray order;
};

SegmentInfo findExifSegment(const QByteArray &jpeg)
{
    SegmentInfo s;
    // Only the first APP1 marker is looked at, and only if the six bytes after its length field
    // are the EXIF identifier; otherwise pos stays -1, meaning no segment.
    const int at = jpeg.indexOf(QByteArray("\xFF\xE1", 2));
    if (at < 0 || jpeg.mid(at + 4, 6) != QByteArray("Exif\0\0", 6))
        return s;
    s.pos = at;
    // The length is big-endian and counts its own two bytes but not the marker, so the segment
    // ends at pos + 2 + length.
    s.length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
    // The TIFF header follows the marker (2 bytes), the length (2) and the identifier (6), so its
    // byte order mark sits at pos + 10.
    s.order = jpeg.mid(at + 10, 2);
    return s;
}

// A little-endian TIFF block: one IFD at offset 8 with the given entries, then `tail` (out-of-line data).
struct Entry {
    quint16 tag, type;
    quint32 count, value;
};

// le16 and le32 give little-endian bytes for the hand-built TIFF blocks; be16 gives the big-endian
// form used by JPEG segment lengths.
QByteArray le16(quint16 v) { return QByteArray(1, char(v & 0xFF)) + char(v >> 8); }
QByteArray le32(quint32 v) { return le16(quint16(v)) + le16(quint16(v >> 16)); }
QByteArray be16(quint16 v) { return QByteArray(1, char(v >> 8)) + char(v & 0xFF); }

QByteArray tiffLE(const QVector<Entry> &entries, quint32 next, const QByteArray &tail)
{
    // TIFF header: II, the value 42, and offset 8 of the first IFD, whose entry count follows
    // immediately.
    QByteArray t = "II" + le16(42) + le32(8) + le16(quint16(entries.size()));
    for (const Entry &e : entries)
        t += le16(e.tag) + le16(e.type) + le32(e.count) + le32(e.value);
    return t + le32(next) + tail;
}

// A JPEG whose APP1 EXIF segment carries `tiff`, followed by the rest of a real Qt picture.
QByteArray jpegWithTiff(const QByteArray &tiff, int declaredLength = -1)
{
    const QByteArray picture = qtJpeg(16, 16);
    // 8 is the two length bytes plus the six identifier bytes; a declaredLength lets a test state
    // a length that disagrees with the data actually present.
    const int length = declaredLength >= 0 ? declaredLength : 8 + tiff.size();
    // mid(2) drops the picture's own start-of-image marker, since one is already written at the
    // front.
    return QByteArray("\xFF\xD8\xFF\xE1", 4) + be16(quint16(length)) + QByteArray("Exif\0\0", 6) + tiff
           + picture.mid(2);
}

// Offset of the first byte after the tiff's IFD entries and next pointer (where out-of-line data starts).
quint32 tailOffset(int entries) { return 8 + 2 + 12 * entries + 4; }

} // namespace

// All files live in one temporary folder owned by the fixture; m_thumb is a thumbnail JPEG made
// once in initTestCase, embedded by makeExifSource and compared with extracted thumbnails in
// verifyTagged.
class TestExifWriter : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_thumb;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // exiftool makes the fixtures: a full EXIF block with thumbnail, Interoperability IFD and a GPS IFD
    // holding tags this writer never sets, in either byte order.
    QString makeExifSource(const QString &name, const QString &order)
    {
        const QString file = path(name);
        // An empty string is the failure result; callers check for it.
        if (!writeFile(file, qtJpeg(64, 48)))
            return {};
        // The flags fill IFD0, the Exif and Interoperability IFDs, an IFD1 thumbnail and GPS tags
        // including GPSSatellites and GPSMapDatum, which verifyTagged later requires to be gone.
        ToolRun r = runTool("exiftool",
                            {"-q", "-overwrite_original", "-ExifByteOrder=" + order, "-Make=Tervane",
                             "-Model=TestCam", "-ImageDescription=A description longer than four bytes",
                             "-DateTimeOriginal=2026:05:01 12:34:56", "-ExposureTime=1/250", "-ISO=200",
                             "-InteropIndex=R98", "-ThumbnailImage<=" + m_thumb, "-GPSLatitude=10.25",
                             "-GPSLatitudeRef=N", "-GPSLongitude=20.5", "-GPSLongitudeRef=E",
                             "-GPSSatellites=7", "-GPSMapDatum=WGS-84", file});
        return r.started && r.exitCode == 0 ? file : QString();
    }

    // What a tagged file must look like to both readers, whatever the source was.
    void verifyTagged(const QString &source, const QString &tagged, double lat, double lon, double alt)
    {
        const QByteArray srcBytes = readFile(source), outBytes = readFile(tagged);
        const SegmentInfo srcSeg = findExifSegment(srcBytes), outSeg = findExifSegment(outBytes);
        QVERIFY2(outSeg.pos > 0, "tagged file has an EXIF segment");
        // A source without EXIF must get a little-endian block; otherwise the source's byte order
        // is kept.
        QCOMPARE(outSeg.order, srcSeg.pos >= 0 ? srcSeg.order : QByteArray("II"));

        // Everything outside the EXIF segment is the source byte for byte.
        const int srcEnd = srcSeg.pos >= 0 ? srcSeg.pos + 2 + srcSeg.length : outSeg.pos;
        QCOMPARE(outBytes.left(outSeg.pos), srcBytes.left(srcSeg.pos >= 0 ? srcSeg.pos : outSeg.pos));
        QCOMPARE(outBytes.mid(outSeg.pos + 2 + outSeg.length), srcBytes.mid(srcEnd));

        // Both copies must decode to the same size; pixel equality is checked only for selected
        // rows in taggedFilesReadBack.
        const QImage before = QImage::fromData(srcBytes), after = QImage::fromData(outBytes);
        QVERIFY(!after.isNull());
        QCOMPARE(after.size(), before.size());

        // exiftool: GPS values, and every other tag unchanged.
        const QVariantMap srcTags = exiftoolTags(source), outTags = exiftoolTags(tagged);
        QVERIFY2(!outTags.isEmpty(), "exiftool reads the tagged file");
        QVERIFY2(!outTags.contains("ExifTool:Warning"), qPrintable(outTags.value("ExifTool:Warning").toString()));
        // Magnitudes are stored and signs go to the reference tags: a negative latitude gives S, a
        // negative longitude W, a negative altitude reference 1; zero counts as N, E and 0.
        QCOMPARE(outTags.value("GPS:GPSLatitudeRef").toString(), QString(lat < 0 ? "S" : "N"));
        QCOMPARE(outTags.value("GPS:GPSLongitudeRef").toString(), QString(lon < 0 ? "W" : "E"));
        QCOMPARE(outTags.value("GPS:GPSAltitudeRef").toInt(), alt < 0 ? 1 : 0);
        QVERIFY(std::fabs(outTags.value("GPS:GPSLatitude").toDouble() - std::fabs(lat)) < 1e-6);
        QVERIFY(std::fabs(outTags.value("GPS:GPSLongitude").toDouble() - std::fabs(lon)) < 1e-6);
        // The tolerance is 0.01 because altitude is stored in truncated hundredths of a metre.
        QVERIFY(std::fabs(outTags.value("GPS:GPSAltitude").toDouble() - std::fabs(alt)) < 0.01);
        for (auto it = srcTags.begin(); it != srcTags.end(); ++it) {
            // GPS tags are meant to change and the thumbnail offset moves with the rewritten
            // layout, so both are excluded.
            if (it.key().startsWith("GPS:") || it.key() == "IFD1:ThumbnailOffset")
                continue;
            QVERIFY2(outTags.value(it.key()) == it.value(), qPrintable("exiftool tag changed: " + it.key()));
        }
        for (auto it = outTags.begin(); it != outTags.end(); ++it) {
            // A plain source had no EXIF, so exiftool reports ExifByteOrder only for the output.
            const bool expectedNew = it.key().startsWith("GPS:")
                                     || (srcSeg.pos < 0 && it.key() == "File:ExifByteOrder");
            QVERIFY2(srcTags.contains(it.key()) || expectedNew, qPrintable("unexpected tag: " + it.key()));
        }
        // The whole GPS IFD is replaced: tags the writer never sets must not carry over from the
        // source.
        for (const char *old : {"GPS:GPSSatellites", "GPS:GPSMapDatum", "GPS:GPSVersionID"})
            QVERIFY2(!outTags.contains(old), old);

        // exiv2: the raw rationals, the same non-GPS tags, no complaints.
        QByteArray srcWarnings, outWarnings;
        const QMap<QString, QString> srcExiv = exiv2Tags(source, &srcWarnings);
        const QMap<QString, QString> outExiv = exiv2Tags(tagged, &outWarnings);
        QVERIFY2(outWarnings.isEmpty(), outWarnings.constData());
        uint32_t dms[6];
        // The expected text comes from the same changetoSexagesimal the writer uses, printed as
        // three n/d rationals the way exiv2 shows raw values.
        changetoSexagesimal(lat, dms);
        const QString latText = QString("%1/%2 %3/%4 %5/%6").arg(dms[0]).arg(dms[1]).arg(dms[2]).arg(dms[3])
                                    .arg(dms[4]).arg(dms[5]);
        QCOMPARE(outExiv.value("Exif.GPSInfo.GPSLatitude"), latText);
        // Altitude is truncated to hundredths: 123.456 becomes 12345/100.
        QCOMPARE(outExiv.value("Exif.GPSInfo.GPSAltitude"),
                 QString("%1/100").arg(quint32(std::fabs(alt) * 100)));
        QStringList gpsKeys;
        for (const QString &key : outExiv.keys())
            if (key.startsWith("Exif.GPSInfo."))
                gpsKeys << key;
        // Six GPS tags: latitude, longitude, altitude and their three references, all checked
        // above through exiftool.
        QCOMPARE(gpsKeys.size(), 6);
        // These tags hold offsets into the rewritten layout, so their values change and are
        // skipped.
        const QStringList offsets = {"Exif.Image.ExifTag", "Exif.Image.GPSTag", "Exif.Photo.InteroperabilityTag",
                                     "Exif.Thumbnail.JPEGInterchangeFormat"};
        for (auto it = srcExiv.begin(); it != srcExiv.end(); ++it) {
            if (it.key().startsWith("Exif.GPSInfo.") || offsets.contains(it.key()))
                continue;
            QVERIFY2(outExiv.value(it.key()) == it.value(), qPrintable("exiv2 tag changed: " + it.key()));
        }

        // The thumbnail, as both readers extract it, is the one the source carried.
        if (srcTags.contains("IFD1:ThumbnailImage")) {
            const QByteArray thumb = readFile(m_thumb);
            ToolRun r = runTool("exiftool", {"-b", "-ThumbnailImage", tagged});
            QCOMPARE(r.out, thumb);
            // The extraction folder is emptied first so a file left from an earlier row cannot
            // pass for this one.
            QDir(path("exiv2-thumb")).removeRecursively();
            QVERIFY(QDir().mkpath(path("exiv2-thumb")));
            // -et extracts the thumbnail into the -l folder under the file's base name plus
            // -thumb.jpg; -f overwrites an existing file.
            r = runTool("exiv2", {"-q", "-f", "-et", "-l", path("exiv2-thumb"), tagged});
            const QFileInfo fi(tagged);
            QCOMPARE(readFile(path("exiv2-thumb/") + fi.completeBaseName() + "-thumb.jpg"), thumb);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // A missing reader fails the whole run with an install hint instead of skipping checks.
        for (const char *tool : {"exiftool", "exiv2"}) {
            // exiftool reports its version with -ver, exiv2 with --version.
            ToolRun r = runTool(tool, {tool == QLatin1String("exiftool") ? "-ver" : "--version"});
            QVERIFY2(r.started && r.exitCode == 0,
                     qPrintable(QString("%1 is needed (scripts/install-deps.sh installs it)").arg(tool)));
        }
        m_thumb = path("thumb.jpg");
        QVERIFY(writeFile(m_thumb, qtJpeg(16, 12)));
    }

    void taggedFilesReadBack_data()
    {
        // kind picks the source: a plain Qt JPEG, an exiftool fixture in II or MM order, ffmpeg
        // output, or a Qt JPEG with a comment spliced in.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<double>("alt");
        // A longitude of 0.0001 is 0.36 arc seconds, a value below one second.
        QTest::newRow("no EXIF, north east") << "plain" << 30.5 << 0.0001 << 123.456;
        QTest::newRow("no EXIF, south west below sea") << "plain" << -33.8688 << -70.6483 << -12.5;
        QTest::newRow("full EXIF II, north west") << "II" << 51.4779 << -0.0015 << 45.0;
        QTest::newRow("full EXIF II, south east below sea") << "II" << -33.8688 << 151.2093 << -3.25;
        QTest::newRow("full EXIF MM, south west") << "MM" << -22.9068 << -43.1729 << 11.0;
        // All zeros must come out as N, E and reference 0.
        QTest::newRow("full EXIF MM, equator and meridian") << "MM" << 0.0 << 0.0 << 0.0;
        // A comment segment before the quantisation table, as ffmpeg writes it.
        QTest::newRow("ffmpeg JPEG") << "ffmpeg" << 48.8584 << 2.2945 << 330.0;
        QTest::newRow("comment and APP2 before the tables") << "comment" << -1.25 << 36.75 << 1795.5;
        QTest::newRow("comment straight after the start") << "bare comment" << 10.0 << 20.0 << 30.0;
    }

    void taggedFilesReadBack()
    {
        QFETCH(QString, kind);
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(double, alt);
        QString source;
        // Where the new segment must start when the source has none (-1: before the first table).
        int expectedPos = -1;
        if (kind == "plain") {
            source = path("plain.jpg");
            QVERIFY(writeFile(source, qtJpeg(64, 48)));
        } else if (kind == "ffmpeg") {
            source = path("ffmpeg.jpg");
            QFile::remove(source);
            // ffmpeg renders one frame of its synthetic test pattern; the checks below confirm
            // APP0 is followed by a comment before the test relies on that layout.
            ToolRun r = runTool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1",
                                           source});
            QVERIFY2(r.started && r.exitCode == 0, r.err.constData());
            const QByteArray bytes = readFile(source);
            // APP0's marker is at offset 2 and its length at 4, so the next marker starts at 4 +
            // length; a JFIF length of 16 gives 20.
            const int app0 = 4 + ((uchar(bytes[4]) << 8) | uchar(bytes[5]));
            QCOMPARE(bytes.mid(2, 2), QByteArray("\xFF\xE0", 2));
            QCOMPARE(bytes.mid(app0, 2), QByteArray("\xFF\xFE", 2));
            // The writer is expected to insert right after APP0, ahead of the comment.
            expectedPos = app0;
        } else if (kind == "comment" || kind == "bare comment") {
            // Qt's JPEG is start, JFIF APP0, tables...: a comment (and an ICC-style APP2) goes in front of the
            // tables, or straight after the start of image.
            const QByteArray qt = qtJpeg(64, 48);
            const int app0 = 4 + ((uchar(qt[4]) << 8) | uchar(qt[5]));
            // Comment length 9 is the two length bytes plus seven text bytes; APP2 length 6 is two
            // plus four.
            const QByteArray comment = QByteArray("\xFF\xFE", 2) + be16(9) + "camera1";
            const QByteArray app2 = QByteArray("\xFF\xE2", 2) + be16(6) + "ICC_";
            source = path(kind == "comment" ? "comment.jpg" : "bare-comment.jpg");
            if (kind == "comment") {
                // APP2 and the comment follow APP0, so the insertion point is still the end of
                // APP0.
                QVERIFY(writeFile(source, qt.left(app0) + app2 + comment + qt.mid(app0)));
                expectedPos = app0;
            } else {
                // The comment follows the start marker directly, so the new segment is expected at
                // offset 2.
                QVERIFY(writeFile(source, qt.left(2) + comment + qt.mid(2)));
                expectedPos = 2;
            }
        } else {
            // The order string is exiftool's ExifByteOrder value; the comparison below confirms
            // the fixture carries the matching II or MM mark.
            source = makeExifSource("exif-" + kind + ".jpg", kind == "II" ? "Little-endian" : "Big-endian");
            QVERIFY2(!source.isEmpty(), "exiftool made the fixture");
            QCOMPARE(findExifSegment(readFile(source)).order, kind.toLatin1());
        }
        const QString tagged = path("tagged-" + kind + ".jpg");
        QFile::remove(tagged);
        // 1 is the writer's success result; the failures checked in this file are negative codes.
        QCOMPARE(write_gps_exif(source, tagged, lat, lon, alt), 1);
        verifyTagged(source, tagged, lat, lon, alt);

        if (kind == "plain") {
            // Without EXIF the new segment sits right before the quantisation table.
            const QByteArray out = readFile(tagged);
            const SegmentInfo seg = findExifSegment(out);
            QCOMPARE(out.mid(seg.pos + 2 + seg.length, 2), QByteArray("\xFF\xDB", 2));
        }
        if (expectedPos >= 0) {
            // Any other marker first: right after the start of image and the JFIF segment.
            QCOMPARE(findExifSegment(readFile(tagged)).pos, expectedPos);
            // Equal decoded images show the inserted segment left the picture data intact.
            QCOMPARE(QImage::fromData(readFile(tagged)), QImage::fromData(readFile(source)));
        }

        // Tagging a tagged photo again replaces the block and changes nothing else.
        const QString again = path("again-" + kind + ".jpg");
        // Negating every coordinate flips all three references, so the second pass must replace
        // the GPS tags rather than add to them; verifyTagged then compares against the once-tagged
        // file.
        QCOMPARE(write_gps_exif(tagged, again, -lat, -lon, -alt), 1);
        verifyTagged(tagged, again, -lat, -lon, -alt);
    }

    void sexagesimal_data()
    {
        QTest::addColumn<double>("degrees");
        QTest::addColumn<QVector<quint32>>("expected");
        // 30.5 degrees is 30 degrees 30 minutes 0 seconds; seconds use the denominator 1000000.
        QTest::newRow("30.5") << 30.5 << QVector<quint32>{30, 1, 30, 1, 0, 1000000};
        // 0.0001 degrees is 0.36 seconds, stored as 360000/1000000.
        QTest::newRow("0.0001") << 0.0001 << QVector<quint32>{0, 1, 0, 1, 360000, 1000000};
        // The sign is dropped; hemisphere is carried only by the reference tags.
        QTest::newRow("negative is its magnitude") << -30.5 << QVector<quint32>{30, 1, 30, 1, 0, 1000000};
        QTest::newRow("180") << 180.0 << QVector<quint32>{180, 1, 0, 1, 0, 1000000};
        // NaN yields all-zero numerators with the usual denominators.
        QTest::newRow("not a number") << std::nan("") << QVector<quint32>{0, 1, 0, 1, 0, 1000000};
    }

    void sexagesimal()
    {
        QFETCH(double, degrees);
        QFETCH(QVector<quint32>, expected);
        uint32_t out[6];
        changetoSexagesimal(degrees, out);
        QCOMPARE(QVector<quint32>(out, out + 6), expected);
    }

    void altitudeIsTruncatedToCentimetres()
    {
        const QString source = path("alt.jpg"), tagged = path("alt-tagged.jpg");
        QVERIFY(writeFile(source, qtJpeg(16, 16)));
        // 123.456 m is stored as 12345/100, truncated rather than rounded to 12346.
        QCOMPARE(write_gps_exif(source, tagged, 1, 2, 123.456), 1);
        int result = 0;
        IfdTableArray tables = loadIfdTables(QFile::encodeName(tagged).constData(), &result);
        // Every file the writer produced is expected to load with a result of at least 4, as in
        // hostileInputs and fuzzRegressions.
        QCOMPARE(result, 4);
        TagNodeInfo *altNode = findTagNode(findIfdTable(tables, IFD_GPS), TAG_GPSAltitude);
        QVERIFY(altNode && altNode->numData);
        QCOMPARE(altNode->numData[0], 12345u);
        QCOMPARE(altNode->numData[1], 100u);
        releaseIfdTables(tables);
    }

    void unreadableOutOfLineValueIsDropped()
    {
        // Make's text starts right where the segment ends (the file goes on with picture data, which must
        // not be taken for it), XResolution wraps around; Model's text is where it should be.
        const QByteArray model("TestCam2\0", 9);
        // The tail starts at tailOffset(3) = 8 + 2 + 36 + 4 = 50 and holds nine model bytes plus
        // one NUL, so the first entry's offset 60 points exactly at the block's end; the third
        // entry's offset plus its 8 bytes exceeds 32 bits.
        const QByteArray tiff = tiffLE({{0x010F, TYPE_ASCII, 12, tailOffset(3) + 10},
                                        {0x0110, TYPE_ASCII, 9, tailOffset(3)},
                                        {0x011A, TYPE_RATIONAL, 1, 0xFFFFFFF0}},
                                       0, model + '\0');
        QCOMPARE(quint32(tiff.size()), tailOffset(3) + 10);
        const QString source = path("broken-tag.jpg"), tagged = path("broken-tag-out.jpg");
        QVERIFY(writeFile(source, jpegWithTiff(tiff)));

        int result = 0;
        IfdTableArray tables = loadIfdTables(QFile::encodeName(source).constData(), &result);
        // Loading still succeeds with the two unreadable entries flagged one by one.
        QCOMPARE(result, 1);
        IfdTable *ifd0 = findIfdTable(tables, IFD_0TH);
        QVERIFY(findTagNode(ifd0, 0x010F) && findTagNode(ifd0, 0x010F)->error);
        QVERIFY(findTagNode(ifd0, 0x011A) && findTagNode(ifd0, 0x011A)->error);
        releaseIfdTables(tables);

        // The flagged entries are left out of the output while Model survives, and neither reader
        // warns.
        QCOMPARE(write_gps_exif(source, tagged, 10, 20, 30), 1);
        const QVariantMap tags = exiftoolTags(tagged);
        QCOMPARE(tags.value("IFD0:Model").toString(), QString("TestCam2"));
        QVERIFY(!tags.contains("IFD0:Make"));
        QVERIFY(!tags.contains("IFD0:XResolution"));
        QVERIFY(!tags.contains("ExifTool:Warning"));
        QByteArray warnings;
        const QMap<QString, QString> exiv = exiv2Tags(tagged, &warnings);
        QVERIFY2(warnings.isEmpty(), warnings.constData());
        QCOMPARE(exiv.value("Exif.Image.Model"), QString("TestCam2"));
        QVERIFY(!exiv.contains("Exif.Image.Make"));
    }

    void failuresWriteNothing_data()
    {
        // loadResult is what loadIfdTables reports and writeResult what write_gps_exif returns;
        // they differ where loading works but writing cannot.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("loadResult");
        QTest::addColumn<int>("writeResult");

        const QByteArray picture = qtJpeg(16, 16);
        QTest::newRow("not a JPEG") << QByteArray("GIF89a, not a photo") << int(ERR_INVALID_JPEG)
                                    << int(ERR_INVALID_JPEG);
        QTest::newRow("empty file") << QByteArray() << int(ERR_READ) << int(ERR_READ);
        // APP0 then bytes that are no marker: a damaged file gets nothing put into it.
        QTest::newRow("no insertion point")
            << (QByteArray("\xFF\xD8\xFF\xE0", 4) + be16(6) + "JFIF" + QByteArray("\x12\xC0", 2) + be16(4) + "xx")
            << 0 << int(ERR_NO_INSERTION_POINT);
        QTest::newRow("bad byte order") << jpegWithTiff("XX" + le16(42) + le32(8) + le16(0) + le32(0))
                                        << int(ERR_INVALID_APP1HEADER) << int(ERR_INVALID_APP1HEADER);
        // A segment this full has no room for the GPS block: its 16-bit length would wrap.
        QTest::newRow("no room for the GPS block")
            << jpegWithTiff(tiffLE({{0x927C, TYPE_UNDEFINED, 65400, tailOffset(1)}}, 0, QByteArray(65400, 'm')))
            << 1 << int(ERR_UNKNOWN);
        QTest::newRow("not 42") << jpegWithTiff("II" + le16(43) + le32(8) + le16(0) + le32(0))
                                << int(ERR_INVALID_APP1HEADER) << int(ERR_INVALID_APP1HEADER);
    }

    void failuresWriteNothing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, loadResult);
        QFETCH(int, writeResult);
        const QString source = path("failing.jpg"), tagged = path("failing-out.jpg");
        QVERIFY(writeFile(source, bytes));
        QFile::remove(tagged);
        // result starts at 99 so a call that leaves it unset is caught.
        int result = 99;
        IfdTableArray tables = loadIfdTables(QFile::encodeName(source).constData(), &result);
        QCOMPARE(result, loadResult);
        // Tables are returned exactly when the load result is positive; releaseIfdTables is then
        // called with null in the other rows.
        QCOMPARE(tables != nullptr, loadResult > 0);
        releaseIfdTables(tables);
        QCOMPARE(write_gps_exif(source, tagged, 10, 20, 30), writeResult);
        // A refused write must create no output and leave the source byte for byte as it was.
        QVERIFY(!QFile::exists(tagged));
        QCOMPARE(readFile(source), bytes);
    }

    // The photo itself is only ever replaced by a completely tagged copy.
    void photoTaggedInPlace()
    {
        const QByteArray photo = qtJpeg(32, 24);
        // The temporary name is the photo's path plus .gps.tmp; the test plants and blocks that
        // exact name below.
        const QString file = path("in-place.jpg"), temporary = file + ".gps.tmp";
        QVERIFY(writeFile(file, photo));
        QFile::remove(temporary);

        // No position has arrived yet: no tags at all, rather than 0 N 0 E.
        QCOMPARE(tag_photo_in_place(file, nullptr), 0);
        QCOMPARE(readFile(file), photo);
        QVERIFY(!QFile::exists(temporary));

        // A temporary file left by a crash is not mistaken for the result.
        QVERIFY(writeFile(temporary, "left over"));
        const gps_fix fix{22.5, 113.75, 60.5};
        // The stale temporary file is overwritten and then removed once the photo has been
        // replaced.
        QCOMPARE(tag_photo_in_place(file, &fix), 1);
        QVERIFY(!QFile::exists(temporary));
        const QVariantMap tags = exiftoolTags(file);
        QVERIFY(std::fabs(tags.value("GPS:GPSLatitude").toDouble() - 22.5) < 1e-6);
        QVERIFY(std::fabs(tags.value("GPS:GPSLongitude").toDouble() - 113.75) < 1e-6);
        QCOMPARE(QImage::fromData(readFile(file)), QImage::fromData(photo));

        // Failures keep the photo as it was and leave no temporary file behind.
        const QByteArray notJpeg("GIF89a, not a photo");
        QVERIFY(writeFile(file, notJpeg));
        QCOMPARE(tag_photo_in_place(file, &fix), int(ERR_INVALID_JPEG));
        QCOMPARE(readFile(file), notJpeg);
        QVERIFY(!QFile::exists(temporary));
        // Latitude 95 is out of range and refused like the values in refusedCallsLeaveFilesAlone.
        const gps_fix nonsense{95, 0, 0};
        QVERIFY(writeFile(file, photo));
        QCOMPARE(tag_photo_in_place(file, &nonsense), int(ERR_INVALID_POINTER));
        QCOMPARE(readFile(file), photo);
        // The temporary name taken by something that cannot be removed.
        QVERIFY(QDir().mkpath(temporary + "/inside"));
        QCOMPARE(tag_photo_in_place(file, &fix), int(ERR_WRITE));
        QCOMPARE(readFile(file), photo);
        QDir(temporary).removeRecursively();
    }

    void refusedCallsLeaveFilesAlone()
    {
        const QByteArray photo = qtJpeg(16, 16);
        const QString source = path("photo.jpg"), tagged = path("photo-out.jpg");
        QVERIFY(writeFile(source, photo));
        QFile::remove(tagged);

        // A missing source is a read failure; the next four calls give NaN, latitude above 90,
        // longitude below -180 and infinite altitude, each refused before any output exists.
        QCOMPARE(write_gps_exif(path("missing.jpg"), tagged, 1, 2, 3), int(ERR_READ));
        QCOMPARE(write_gps_exif(source, tagged, std::nan(""), 2, 3), int(ERR_INVALID_POINTER));
        QCOMPARE(write_gps_exif(source, tagged, 91, 2, 3), int(ERR_INVALID_POINTER));
        QCOMPARE(write_gps_exif(source, tagged, 1, -181, 3), int(ERR_INVALID_POINTER));
        QCOMPARE(write_gps_exif(source, tagged, 1, 2, INFINITY), int(ERR_INVALID_POINTER));
        QVERIFY(!QFile::exists(tagged));
        // Writing onto the source would truncate it before it is read.
        QCOMPARE(write_gps_exif(source, source, 1, 2, 3), int(ERR_WRITE));
        QCOMPARE(readFile(source), photo);
        // A destination in a folder that does not exist fails as ERR_WRITE.
        QCOMPARE(write_gps_exif(source, path("no-such-dir/out.jpg"), 1, 2, 3), int(ERR_WRITE));
    }

    void tableOperations()
    {
        int result = 0;
        // Starting from null creates a new array holding the 0th IFD.
        IfdTableArray tables = addEmptyIfdTable(nullptr, IFD_0TH, &result);
        QCOMPARE(result, 0);
        QVERIFY(tables);
        QVERIFY(!addEmptyIfdTable(tables, IFD_0TH, &result));
        QCOMPARE(result, int(ERR_ALREADY_EXIST));
        // An IFD index of 9 is refused as ERR_INVALID_POINTER.
        QVERIFY(!addEmptyIfdTable(tables, 9, &result));
        QCOMPARE(result, int(ERR_INVALID_POINTER));
        tables = addEmptyIfdTable(tables, IFD_GPS, &result);
        QCOMPARE(result, 0);
        // The layout points the 0th IFD at the GPS IFD as soon as it exists.
        TagNodeInfo *pointer = findTagNode(findIfdTable(tables, IFD_0TH), TAG_GPSInfoIFDPointer);
        QVERIFY(pointer && pointer->type == TYPE_LONG);
        // The value is the GPS IFD's offset: the 8-byte header, then the 0th IFD with its one
        // entry taking 2 + 12 + 4 bytes, giving 26.
        QCOMPARE(pointer->numData[0], 8u + 2 + 12 + 4);

        // Types 0 and 11 are refused as ERR_INVALID_TYPE and a count of 0 as ERR_INVALID_COUNT.
        QVERIFY(!newTagNode(1, 0, 1, &result));
        QCOMPARE(result, int(ERR_INVALID_TYPE));
        QVERIFY(!newTagNode(1, 11, 1, &result));
        QCOMPARE(result, int(ERR_INVALID_TYPE));
        QVERIFY(!newTagNode(1, TYPE_ASCII, 0, &result));
        QCOMPARE(result, int(ERR_INVALID_COUNT));
        // 0x20000000 rationals of 8 bytes each come to 2^32 bytes; the request is refused as
        // ERR_MEMORY.
        QVERIFY(!newTagNode(1, TYPE_RATIONAL, 0x20000000, &result));
        QCOMPARE(result, int(ERR_MEMORY));

        TagNodeInfo *node = newTagNode(TAG_GPSAltitude, TYPE_RATIONAL, 1, &result);
        QVERIFY(node);
        // numData starts zeroed; a rational uses two slots, numerator then denominator.
        QCOMPARE(node->numData[0], 0u);
        node->numData[0] = 5;
        node->numData[1] = 1;
        QCOMPARE(putTagNodeInIfd(tables, IFD_GPS, node), 0);
        // The same tag twice is refused, as is an IFD not present in the array or a null argument.
        QCOMPARE(putTagNodeInIfd(tables, IFD_GPS, node), int(ERR_ALREADY_EXIST));
        QCOMPARE(putTagNodeInIfd(tables, IFD_EXIF, node), int(ERR_NOT_EXIST));
        QCOMPARE(putTagNodeInIfd(nullptr, IFD_GPS, node), int(ERR_INVALID_POINTER));
        QCOMPARE(putTagNodeInIfd(tables, IFD_GPS, nullptr), int(ERR_INVALID_POINTER));
        node->numData[0] = 7;  // the table holds its own copy
        QCOMPARE(findTagNode(findIfdTable(tables, IFD_GPS), TAG_GPSAltitude)->numData[0], 5u);
        // The caller still owns node and frees it, since the table holds its own copy.
        freeTagNode(node);

        // Drop and remove report 1 when something went and 0 when nothing was there, including for
        // a null array.
        QCOMPARE(dropTagFromIfd(tables, IFD_GPS, TAG_GPSAltitude), 1);
        QCOMPARE(dropTagFromIfd(tables, IFD_GPS, TAG_GPSAltitude), 0);
        QCOMPARE(removeIfdTableFromIfdTableArray(tables, IFD_GPS), 1);
        QCOMPARE(removeIfdTableFromIfdTableArray(tables, IFD_GPS), 0);
        QCOMPARE(removeIfdTableFromIfdTableArray(nullptr, IFD_GPS), 0);
        QVERIFY(findIfdTable(tables, IFD_0TH));
        // Slot 1 holding null shows the array now ends right after the 0th IFD.
        QVERIFY(!tables[1]);
        releaseIfdTables(tables);
    }

    // Hostile files: whatever they claim, reading stays inside the segment, memory stays bounded, and
    // a file we do write reads back cleanly.
    void hostileInputs_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("maxReadableTags");

        // 2700 entries sharing one 32000-byte value: reading them all would take 86 MB from a 64 KiB
        // segment. The cap (eight times the segment) lets at most 16 of them be read.
        QVector<Entry> shared;
        // 2700 entries of 12 bytes take 32400 bytes; with the 32000 shared bytes the block is
        // 64414 bytes, inside one segment.
        for (int i = 0; i < 2700; ++i)
            shared.append({quint16(0x9000 + i), TYPE_UNDEFINED, 32000, tailOffset(2700)});
        const QByteArray sharedTiff = tiffLE(shared, 0, QByteArray(32000, 'v'));
        QTest::newRow("entries share one big value") << jpegWithTiff(sharedTiff) << 16;

        // Every sub-IFD pointer and the next-IFD offset lead back to the 0th IFD.
        QTest::newRow("IFDs point at each other")
            << jpegWithTiff(tiffLE({{TAG_ExifIFDPointer, TYPE_LONG, 1, 8},
                                    {TAG_GPSInfoIFDPointer, TYPE_LONG, 1, 8},
                                    {TAG_InteroperabilityIFDPointer, TYPE_LONG, 1, 8}},
                                   8, QByteArray()))
            << 1000;
        // Pointer tags of the wrong type, and a thumbnail that lies outside the segment.
        QTest::newRow("odd pointer tags, thumbnail out of range")
            << jpegWithTiff(tiffLE({{TAG_ExifIFDPointer, TYPE_ASCII, 3, 0x00414243},
                                    {TAG_JPEGInterchangeFormat, TYPE_LONG, 1, 0xFFFFFF00},
                                    {TAG_JPEGInterchangeFormatLength, TYPE_LONG, 1, 0x100}},
                                   8, QByteArray()))
            << 1000;
        // A declared length of 0xFFF0 claims far more than the file holds.
        QTest::newRow("segment longer than the file") << jpegWithTiff(tiffLE({}, 0, QByteArray()), 0xFFF0)
                                                       << 1000;
        QTest::newRow("entry count beyond the segment")
            << jpegWithTiff("II" + le16(42) + le32(8) + le16(0xFFFF) + QByteArray(20, '\0')) << 1000;
        QTest::newRow("APP segment length 0")
            << (QByteArray("\xFF\xD8\xFF\xE0\x00\x00\xFF\xDB", 8) + QByteArray(40, '\0')) << 1000;
        // 20000 APP5 segments with length 2, holding only their length field, placed before the
        // quantisation table.
        QByteArray many("\xFF\xD8", 2);
        for (int i = 0; i < 20000; ++i)
            many += QByteArray("\xFF\xE5\x00\x02", 4);
        QTest::newRow("many empty APP segments") << many + QByteArray("\xFF\xDB\x00\x02", 4) << 1000;
    }

    void hostileInputs()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, maxReadableTags);
        const QString source = path("hostile.jpg"), tagged = path("hostile-out.jpg");
        QVERIFY(writeFile(source, bytes));
        QFile::remove(tagged);

        int result = 0;
        IfdTableArray tables = loadIfdTables(QFile::encodeName(source).constData(), &result);
        int readable = 0;
        // Tags flagged with error are not counted; the loop stops at the array's null terminator.
        for (int i = 0; tables && tables[i]; ++i)
            for (TagNodeInfo *n = tables[i]->tags; n; n = n->next)
                readable += n->error ? 0 : 1;
        QVERIFY2(readable <= maxReadableTags, qPrintable(QString::number(readable)));
        releaseIfdTables(tables);

        const int code = write_gps_exif(source, tagged, -1.5, -2.5, -3.5);
        // Bad input may fail with any negative code, but success is always exactly 1.
        QVERIFY2(code == 1 || code < 0, qPrintable(QString::number(code)));
        if (code != 1) {
            // On failure no output may remain, unless the failure was a read or write error.
            QVERIFY(!QFile::exists(tagged) || code == ERR_WRITE || code == ERR_READ);
            return;
        }
        tables = loadIfdTables(QFile::encodeName(tagged).constData(), &result);
        QVERIFY2(result >= 4, qPrintable(QString::number(result)));
        IfdTable *gps = findIfdTable(tables, IFD_GPS);
        QVERIFY(gps);
        // The GPS IFD of a written file holds exactly the six tags the writer sets.
        QCOMPARE(int(gps->tagsNum), 6);
        releaseIfdTables(tables);
        QByteArray warnings;
        const QMap<QString, QString> exiv = exiv2Tags(tagged, &warnings);
        // Latitude -1.5 must show as S in exiv2's view too.
        QCOMPARE(exiv.value("Exif.GPSInfo.GPSLatitudeRef"), QString("S"));
    }

    // Inputs the fuzzer once crashed or tripped on, kept so the normal (and sanitizer) builds replay them.
    void fuzzRegressions()
    {
        const QDir dir(QStringLiteral(TERVANE_SOURCE_DIR "/fuzz/exif/regressions"));
        const QStringList files = dir.entryList(QDir::Files);
        // With no recorded inputs the test is skipped rather than passing with nothing checked.
        if (files.isEmpty())
            QSKIP("no regression inputs recorded");
        for (const QString &name : files) {
            const QString tagged = path("regression-out.jpg"), again = path("regression-again.jpg");
            QFile::remove(tagged);
            const int code = write_gps_exif(dir.filePath(name), tagged, -33.8688, 151.2093, -12.5);
            QVERIFY2(code == 1 || code < 0, qPrintable(name));
            if (code != 1)
                continue;
            int result = 0;
            IfdTableArray tables = loadIfdTables(QFile::encodeName(tagged).constData(), &result);
            QVERIFY2(result >= 4, qPrintable(name));
            releaseIfdTables(tables);
            // Tagging the result again with the same coordinates must reproduce it byte for byte.
            QCOMPARE(write_gps_exif(tagged, again, -33.8688, 151.2093, -12.5), 1);
            QVERIFY2(readFile(tagged) == readFile(again), qPrintable(name));
        }
    }
};

QTEST_GUILESS_MAIN(TestExifWriter)
#include "test_exif_writer.moc"
