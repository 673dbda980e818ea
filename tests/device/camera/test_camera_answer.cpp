/*
 * Checks camera_answer's text functions on fixed byte answers, with no network involved. It covers
 * find_value's rule for picking a line and value, to_int's fallback, and the two file-list
 * readers: file_paths for indexed FilePath lines and photo_paths for tab-separated lines. Each
 * data function fills a table that QtTest feeds row by row to the matching test slot, which
 * fetches the columns and compares. Expected strings keep the camera's trailing CR wherever the
 * rule leaves it, so they state exactly what callers receive.
 */
#include "camera/camera_answer.h"

#include <QtTest>

// Reading camera answers: the key lookup rule and the two file-list formats.
class test_camera_answer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows pin down the rule: the first line containing the key anywhere is chosen, and the
    // value runs from that line's first '=' to the next '=' or the line end. The null column
    // separates "no line found" from "found but empty".
    void find_value_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("null");

        QTest::newRow("CR LF stays in the value") << QByteArray("result=1234567\r\n") << "result" << "1234567\r" << false;
        QTest::newRow("key anywhere in the line")
            << QByteArray("table.VideoInDefog[0][0].Mode=Auto\r\n") << "[0].Mode" << "Auto\r" << false;
        QTest::newRow("first matching line wins")
            << QByteArray("a.Mode=1\nb.Mode=2\n") << "Mode" << "1" << false;
        QTest::newRow("up to the next =") << QByteArray("x=one=two\n") << "x" << "one" << false;
        // Worked case: in "a=b [0].State=true" the first '=' comes before the key, so the value
        // runs from there to the next '=', giving "b [0].State".
        QTest::newRow("first = of the line, even before the key")
            << QByteArray("a=b [0].State=true\n") << "[0].State" << "b [0].State" << false;
        // "found" has no '=' yet matches first, so the later "found=3" is never reached and the
        // result is an empty, non-null string.
        QTest::newRow("line without = is empty, not null") << QByteArray("found\nfound=3\n") << "found" << "" << false;
        QTest::newRow("empty value after =") << QByteArray("mode=\n") << "mode" << "" << false;
        QTest::newRow("no such line is null") << QByteArray("mode=3\r\n") << "result" << QString() << true;
        QTest::newRow("no answer is null") << QByteArray() << "mode" << QString() << true;
        QTest::newRow("last line without newline") << QByteArray("a=1\nmode=-1") << "mode" << "-1" << false;
    }

    void find_value()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, null);
        const QString found = camera_answer::find_value(answer, key);
        QCOMPARE(found, value);
        // QString equality treats null and empty as equal, so the first QCOMPARE alone would miss
        // this difference.
        QCOMPARE(found.isNull(), null);
    }

    // The rows expect the value trimmed, CR included, and parsed in base 10. Text that is not a
    // number gives 0, and the given default comes back only when nothing is left after trimming.
    void to_int_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("number");
        QTest::newRow("trailing CR") << "3\r" << 3;
        QTest::newRow("negative") << " -1 " << -1;
        QTest::newRow("not a number") << "abc" << 0;
        QTest::newRow("null") << QString() << -7;
        QTest::newRow("blank") << "\r" << -7;
        QTest::newRow("hex is not base 10") << "0x10" << 0;
    }

    void to_int()
    {
        QFETCH(QString, value);
        QFETCH(int, number);
        // The default -7 differs from both 0 and -1, so a row can tell the fallback apart from a
        // failed parse.
        QCOMPARE(camera_answer::to_int(value, -7), number);
    }

    // file_paths reads the count from the "found" line, then looks up items[0].FilePath,
    // items[1].FilePath and so on in order. A missing index ends the list, and no "found" line
    // means no list.
    void file_paths_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("two files, CR LF kept")
            << QByteArray("found=2\r\nitems[0].FilePath=/a.jpg\r\nitems[1].FilePath=/b.jpg\r\n")
            << QStringList{"/a.jpg\r", "/b.jpg\r"};
        // items[11] comes first, so a key lacking its closing bracket would return /x for index 1.
        QTest::newRow("items[1] is not items[11]")
            << QByteArray("found=2\nitems[11].FilePath=/x\nitems[0].FilePath=/a\nitems[1].FilePath=/b\n")
            << QStringList{"/a", "/b"};
        QTest::newRow("no found line") << QByteArray("items[0].FilePath=/a\n") << QStringList();
        QTest::newRow("found=0") << QByteArray("found=0\r\n") << QStringList();
        QTest::newRow("missing item ends the list")
            << QByteArray("found=3\nitems[0].FilePath=/a\nitems[2].FilePath=/c\n") << QStringList{"/a"};
        // The announced count of 2147483647 yields only the one path present, because the missing
        // items[1] ends the lookup.
        QTest::newRow("absurd count") << QByteArray("found=2147483647\nitems[0].FilePath=/a\n") << QStringList{"/a"};
        QTest::newRow("no answer") << QByteArray() << QStringList();
    }

    void file_paths()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, paths);
        QCOMPARE(camera_answer::file_paths(answer), paths);
    }

    // 150 items are announced and present, yet only 100 come back, ending at /f99 with its CR;
    // this matches the count=100 that findNextFile requests carry.
    void file_paths_capped_at_request_size()
    {
        QByteArray answer = "found=150\r\n";
        for (int i = 0; i < 150; ++i)
            answer += "items[" + QByteArray::number(i) + "].FilePath=/f" + QByteArray::number(i) + "\r\n";
        const QStringList paths = camera_answer::file_paths(answer);
        QCOMPARE(paths.size(), 100);
        QCOMPARE(paths.last(), QStringLiteral("/f99\r"));
    }

    void photo_paths_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("second field of lines 1..found")
            << QByteArray("found=2\r\n0\t/DCIM/A.JPG\t2020-01-01 10:00:00\t100\r\n1\t/DCIM/B.JPG\tx\r\n")
            << QStringList{"/DCIM/A.JPG", "/DCIM/B.JPG"};
        // With only two fields the CR stays on the path, whereas in the first row it belonged to a
        // later field.
        QTest::newRow("two-field line keeps its CR")
            << QByteArray("found=1\r\n0\t/DCIM/A.JPG\r\n") << QStringList{"/DCIM/A.JPG\r"};
        QTest::newRow("short line ends the list")
            << QByteArray("found=3\n0\t/a\nbroken\n2\t/c\n") << QStringList{"/a"};
        // The count limits the list in both directions: missing lines shorten it and extra lines
        // are dropped.
        QTest::newRow("count beyond the lines") << QByteArray("found=9\n0\t/a\n") << QStringList{"/a"};
        QTest::newRow("extra lines ignored") << QByteArray("found=1\n0\t/a\n1\t/b\n") << QStringList{"/a"};
        QTest::newRow("no found") << QByteArray("0\t/a\n") << QStringList();
    }

    void photo_paths()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, paths);
        QCOMPARE(camera_answer::photo_paths(answer), paths);
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, which is enough because nothing here needs
// widgets.
QTEST_GUILESS_MAIN(test_camera_answer)
#include "test_camera_answer.moc"
