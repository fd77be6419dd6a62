// URL parsing, request bytes and response decoding, without sockets. The body's image search
// is checked by the decoder's fuzz target, whose corpus the suite replays.
#include "fetch/HttpRequest.h"
#include "fetch/ResponseDecoder.h"

#include <QtTest>

namespace {

const QByteArray PlainHead = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n\r\n";
const QByteArray ChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// Feeds the pieces and returns the response as the engine sees it at the close.
QByteArray decode(const QList<QByteArray> &pieces)
{
    ResponseDecoder d;
    for (const QByteArray &p : pieces)
        if (!d.feed(p))
            return "(refused)";
    d.finish();
    return d.response();
}

} // namespace

class TestDecoding : public QObject
{
    Q_OBJECT
private slots:
    // Expected: user-info@host:port path.
    void urlTable_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("parts");
        QTest::newRow("port") << "http://cam:8080/a.jpg" << "cam:8080 /a.jpg";
        QTest::newRow("no path") << "http://cam" << "cam:80 /";
        QTest::newRow("slash") << "http://cam/" << "cam:80 /";
        QTest::newRow("empty port") << "http://cam:/x.jpg" << "cam:80 /x.jpg";
        QTest::newRow("port text") << "http://cam:81abc/x.jpg" << "cam:81 /x.jpg";
        QTest::newRow("port half even down") << "http://cam:82.5/x" << "cam:82 /x";
        QTest::newRow("port half even up") << "http://cam:83.5/x" << "cam:84 /x";
        QTest::newRow("largest port") << "http://cam:2147483647/x" << "cam:2147483647 /x";
        QTest::newRow("doubled slashes, query") << "http://cam//a/?x=1" << "cam:80 //a/?x=1";
        QTest::newRow("ftp") << "ftp://cam/x.jpg" << "cam:80 /x.jpg";
        QTest::newRow("credentials") << "http://user:pass@cam:81/x.jpg" << "user:pass@cam:81 /x.jpg";
        QTest::newRow("user only") << "http://user@cam/x.jpg" << "user@cam:80 /x.jpg";
        QTest::newRow("empty user-info") << "http://@cam/x.jpg" << "cam:80 /x.jpg";
        QTest::newRow("percent decoded in the user-info only") << "http://us%20er:p@cam/a%20b.jpg" << "us er:p@cam:80 /a%20b.jpg";
    }

    void urlTable()
    {
        QFETCH(QString, url);
        QFETCH(QString, parts);
        const std::optional<UrlParts> p = ParseUrlParts(url);
        QVERIFY(p);
        const QString userInfo = p->userInfo.isEmpty() ? QString() : p->userInfo + QLatin1Char('@');
        QCOMPARE(QStringLiteral("%1%2:%3 %4").arg(userInfo, p->host).arg(p->port).arg(p->path), parts);
    }

    void urlRefusalsAndRequestBytes()
    {
        const QString euro(QChar(0x20AC));
        for (const QString &url : {QStringLiteral("cam/x.jpg"), QStringLiteral("http:/cam/x.jpg"), QString(),
                                   QStringLiteral("http://cam:2147483648/x"), QStringLiteral("http://cam:1e99/x")})
            QVERIFY2(!ParseUrlParts(url), qPrintable(url));

        // Servers refuse raw blanks and bytes above 0x7E in the request line: UTF-8, percent-encoded.
        QCOMPARE(BuildRequest(*ParseUrlParts(QStringLiteral("http://user:pass@cam:8080/b\u00e4r.jpg"))),
                 QByteArray("GET /b%C3%A4r.jpg HTTP/1.1\r\nAccept: */*\r\nHost: cam\r\nConnection: close\r\n"
                            "Authorization: Basic dXNlcjpwYXNz\r\n\r\n"));
        for (const auto &[path, target] : {std::pair{QStringLiteral("/mein bild") + euro, "/mein%20bild%E2%82%AC"},
                                           {QStringLiteral("/a%20b%zz%?q=[\"~#]"), "/a%20b%zz%?q=[\"~#]"}})
            QVERIFY(BuildRequest(*ParseUrlParts(QStringLiteral("http://cam") + path)).startsWith("GET " + QByteArray(target) + " HTTP/1.1\r\n"));
    }

    void decodes_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QByteArray>("expected");
        // Which headers make a chunked answer; the chunk rules themselves are the fuzz target's.
        const QByteArray body = "5\r\nhello\r\n0\r\n\r\n";
        for (const QByteArray field : {"transfer-encoding: CHUNKED", "Transfer-Encoding: gzip, chunked", "Transfer-Encoding: chunked \t "}) {
            const QByteArray head = "HTTP/1.1 200 OK\r\n" + field + "\r\n\r\n";
            QTest::newRow(field.constData()) << head + body << head + "hello";
        }
        for (const QByteArray field : {"X-Transfer-Encoding: chunked", "Transfer-Encoding: chunked, gzip"}) {
            const QByteArray head = "HTTP/1.1 200 OK\r\n" + field + "\r\n\r\n";
            QTest::newRow(field.constData()) << head + body << head + body;
        }
        const QByteArray inBody = PlainHead + "Transfer-Encoding: chunked\r\n\r\n" + body;
        QTest::newRow("header line in the body") << inBody << inBody;
    }

    // Two arrivals split at every position; arrivals of one byte each are the fuzz target's.
    void decodes()
    {
        QFETCH(QByteArray, wire);
        QFETCH(QByteArray, expected);
        for (int cut = 0; cut <= wire.size(); ++cut)
            QVERIFY2(decode({wire.left(cut), wire.mid(cut)}) == expected, qPrintable(QStringLiteral("split at %1").arg(cut)));
    }

    void sizeBounds()
    {
        const QByteArray block(1024 * 1024, 'b');
        ResponseDecoder d;
        QVERIFY(d.feed(PlainHead));
        for (int i = 0; i < 63; ++i)
            QVERIFY(d.feed(block));
        QVERIFY(d.feed(block.left(block.size() - PlainHead.size())));   // exactly 64 MiB
        QVERIFY(!d.feed("x"));

        // Chunks that add up past the bound; a single size line past it is the fuzz target's.
        ResponseDecoder sum;
        QVERIFY(sum.feed(ChunkedHead));
        const QByteArray chunk = "100000\r\n" + QByteArray(0x100000, 'c') + "\r\n";
        int n = 1;
        while (sum.feed(chunk) && n < 70)
            ++n;
        QCOMPARE(n, 64);
    }
};

QTEST_GUILESS_MAIN(TestDecoding)
#include "tst_decoding.moc"
