// Base64, URL parsing, request bytes and response decoding, without sockets.
#include "fetch/Base64.h"
#include "fetch/HttpRequest.h"
#include "fetch/ResponseDecoder.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

QString latin1(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

QByteArray jpeg(int size, char fill = 'x')
{
    QByteArray j(size, fill);
    j[0] = char(0xFF);
    j[1] = char(0xD8);
    j[size - 2] = char(0xFF);
    j[size - 1] = char(0xD9);
    return j;
}

QByteArray chunked(const QByteArray &body, const QList<int> &sizes, const QByteArray &ext = {})
{
    QByteArray out;
    qsizetype at = 0;
    int k = 0;
    while (at < body.size()) {
        const qsizetype n = std::min<qsizetype>(sizes.at(std::min<qsizetype>(k++, sizes.size() - 1)), body.size() - at);
        out += QByteArray::number(qulonglong(n), 16) + ext + "\r\n" + body.mid(at, n) + "\r\n";
        at += n;
    }
    return out + "0\r\nX-Trailer: 1\r\n\r\n";
}

const QByteArray PlainHead = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n\r\n";
const QByteArray ChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// Feeds the pieces and returns the response as the engine would see it at the close.
QByteArray decode(const QList<QByteArray> &pieces, bool *ok = nullptr)
{
    ResponseDecoder d;
    bool good = true;
    for (const QByteArray &p : pieces)
        good = d.feed(p) && good;
    d.finish();
    if (ok)
        *ok = good;
    return d.response();
}

} // namespace

class TestDecoding : public QObject
{
    Q_OBJECT
private slots:
    void base64Vectors();
    void base64LengthsAndHighBytes();
    void urlTable_data();
    void urlTable();
    void urlRefusals();
    void requestBytes();
    void plainAnySplit();
    void chunkedAnySplit();
    void chunkSizeLines_data();
    void chunkSizeLines();
    void chunkedHeaderDecision_data();
    void chunkedHeaderDecision();
    void incompleteChunkDropped();
    void extractBody();
    void startMarkerPositionLimit();
    void sizeBound();
    void chunkSizeBound();
};

void TestDecoding::base64Vectors()
{
    const QList<QPair<QString, QString>> vectors = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {"user:password", "dXNlcjpwYXNzd29yZA=="}, {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="}};
    for (const auto &[in, out] : vectors) {
        const std::optional<QString> got = Base64Encode(in);
        QVERIFY(got);
        QCOMPARE(*got, out);
    }
}

void TestDecoding::base64LengthsAndHighBytes()
{
    QRandomGenerator rng(7);
    for (int n = 0; n < 60; ++n) {
        QByteArray bytes(n, Qt::Uninitialized);
        for (char &c : bytes)
            c = char(rng.bounded(256));
        const std::optional<QString> got = Base64Encode(latin1(bytes));
        QVERIFY(got);
        QCOMPARE(got->size(), 4 * ((n + 2) / 3));
        if (n % 3 == 0)
            QVERIFY(!got->contains(QLatin1Char('=')));
        // Characters 128-255 go in as single bytes, exactly as an independent encoder sees them.
        QCOMPARE(got->toLatin1(), bytes.toBase64());
    }
    QCOMPARE(*Base64Encode(QString(QChar(0xE9))), QStringLiteral("6Q=="));
    QVERIFY(!Base64Encode(QStringLiteral("user:pa") + QChar(0x20AC)));
    QVERIFY(!Base64Encode(QString(QChar(0x100))));
}

void TestDecoding::urlTable_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("userInfo");

    QTest::newRow("address") << "http://192.168.1.20/record/current.jpg" << "192.168.1.20" << 80 << "/record/current.jpg" << "";
    QTest::newRow("port") << "http://cam:8080/a.jpg" << "cam" << 8080 << "/a.jpg" << "";
    QTest::newRow("no path") << "http://cam" << "cam" << 80 << "/" << "";
    QTest::newRow("slash") << "http://cam/" << "cam" << 80 << "/" << "";
    QTest::newRow("empty port") << "http://cam:/x.jpg" << "cam" << 80 << "/x.jpg" << "";
    QTest::newRow("port 0") << "http://cam:0/x.jpg" << "cam" << 80 << "/x.jpg" << "";
    QTest::newRow("negative port") << "http://cam:-5/x.jpg" << "cam" << 80 << "/x.jpg" << "";
    QTest::newRow("port text") << "http://cam:81abc/x.jpg" << "cam" << 81 << "/x.jpg" << "";
    QTest::newRow("port blanks") << "http://cam:  8081/x" << "cam" << 8081 << "/x" << "";
    QTest::newRow("port half even down") << "http://cam:82.5/x" << "cam" << 82 << "/x" << "";
    QTest::newRow("port half even up") << "http://cam:83.5/x" << "cam" << 84 << "/x" << "";
    QTest::newRow("port no digits") << "http://cam:abc/x" << "cam" << 80 << "/x" << "";
    QTest::newRow("doubled slashes") << "http://cam//a/?x=1" << "cam" << 80 << "//a/?x=1" << "";
    QTest::newRow("query") << "http://cam/cgi?res=640x480&q=5" << "cam" << 80 << "/cgi?res=640x480&q=5" << "";
    QTest::newRow("ftp") << "ftp://cam/x.jpg" << "cam" << 80 << "/x.jpg" << "";
    QTest::newRow("credentials") << "http://user:pass@cam:81/x.jpg" << "cam" << 81 << "/x.jpg" << "user:pass";
    QTest::newRow("user only") << "http://user@cam/x.jpg" << "cam" << 80 << "/x.jpg" << "user";
    QTest::newRow("empty user-info") << "http://@cam/x.jpg" << "cam" << 80 << "/x.jpg" << "";
    QTest::newRow("percent kept") << "http://us%20er:p@cam/a%20b.jpg" << "cam" << 80 << "/a%20b.jpg" << "us%20er:p";
    QTest::newRow("trailing slash") << "http://cam/dir/" << "cam" << 80 << "/dir/" << "";
}

void TestDecoding::urlTable()
{
    QFETCH(QString, url);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, path);
    QFETCH(QString, userInfo);
    const std::optional<UrlParts> parts = ParseUrlParts(url);
    QVERIFY(parts);
    QCOMPARE(parts->host, host);
    QCOMPARE(parts->port, port);
    QCOMPARE(parts->path, path);
    QCOMPARE(parts->userInfo, userInfo);
    QCOMPARE(parts->auth, userInfo.isEmpty() ? QString() : *Base64Encode(userInfo));
}

void TestDecoding::urlRefusals()
{
    QVERIFY(!ParseUrlParts(QStringLiteral("cam/x.jpg")));
    QVERIFY(!ParseUrlParts(QStringLiteral("http:/cam/x.jpg")));
    QVERIFY(!ParseUrlParts(QString()));
    QVERIFY(!ParseUrlParts(QStringLiteral("http://cam:99999999999/x.jpg")));   // past 32 bits
    QVERIFY(!ParseUrlParts(QStringLiteral("http://cam:1e99/x.jpg")));
    QVERIFY(ParseUrlParts(QStringLiteral("http://cam:2147483647/x.jpg")));
    QVERIFY(!ParseUrlParts(QStringLiteral("http://us") + QChar(0x20AC) + QStringLiteral(":p@cam/x.jpg")));
    // A user-info character above 255 matters only when there is user-info.
    QVERIFY(ParseUrlParts(QStringLiteral("http://cam/") + QChar(0x20AC)));
}

void TestDecoding::requestBytes()
{
    QCOMPARE(BuildRequest(*ParseUrlParts(QStringLiteral("http://192.168.1.20/record/current.jpg"))),
             QByteArray("GET /record/current.jpg HTTP/1.1\r\nAccept: */*\r\nHost: 192.168.1.20\r\n"
                        "Connection: close\r\n\r\n"));
    QCOMPARE(BuildRequest(*ParseUrlParts(QStringLiteral("http://user:pass@cam:8080/a.jpg"))),
             QByteArray("GET /a.jpg HTTP/1.1\r\nAccept: */*\r\nHost: cam\r\nConnection: close\r\n"
                        "Authorization: Basic dXNlcjpwYXNz\r\n\r\n"));
    QCOMPARE(BuildRequest(*ParseUrlParts(QStringLiteral("http://@cam"))),
             QByteArray("GET / HTTP/1.1\r\nAccept: */*\r\nHost: cam\r\nConnection: close\r\n\r\n"));
    // Characters 128-255 go out as single bytes.
    QCOMPARE(BuildRequest(*ParseUrlParts(QStringLiteral("http://cam/b\u00e4r.jpg"))).left(15),
             QByteArray("GET /b\xe4r.jpg HT"));
}

void TestDecoding::plainAnySplit()
{
    const QByteArray image = jpeg(300);
    const QByteArray response = PlainHead + image + "\r\n";
    for (int cut = 0; cut <= response.size(); ++cut) {
        const QByteArray got = decode({response.left(cut), response.mid(cut)});
        QCOMPARE(got, response);
    }
    // Byte by byte, the empty line split every way.
    QList<QByteArray> bytes;
    for (char c : response)
        bytes.append(QByteArray(1, c));
    QCOMPARE(decode(bytes), response);

    ResponseDecoder d;
    d.feed(PlainHead.left(PlainHead.size() - 1));
    QCOMPARE(d.chunked(), 0);
    d.feed("\n");
    QCOMPARE(d.chunked(), -1);
}

void TestDecoding::chunkedAnySplit()
{
    const QByteArray image = jpeg(700, 'q');
    const QByteArray wire = ChunkedHead + chunked(image, {100, 7, 1, 250});
    const QByteArray expected = ChunkedHead + image;
    for (int cut = 0; cut <= wire.size(); ++cut) {
        bool ok = false;
        const QByteArray got = decode({wire.left(cut), wire.mid(cut)}, &ok);
        QVERIFY(ok);
        if (got != expected)
            QFAIL(qPrintable(QStringLiteral("split at %1").arg(cut)));
    }
    for (int step = 1; step <= 13; ++step) {
        QList<QByteArray> pieces;
        for (int at = 0; at < wire.size(); at += step)
            pieces.append(wire.mid(at, step));
        QCOMPARE(decode(pieces), expected);
    }
    // Data and the next arrival's chunks in one piece with the headers.
    QCOMPARE(decode({wire}), expected);
}

void TestDecoding::chunkSizeLines_data()
{
    QTest::addColumn<QByteArray>("sizeLine");
    QTest::addColumn<int>("size");
    QTest::newRow("lower") << QByteArray("1f4") << 500;
    QTest::newRow("upper with extension") << QByteArray("1F4;name=value") << 500;
    QTest::newRow("leading blanks") << QByteArray("  1f4") << 500;
    QTest::newRow("trailing blanks") << QByteArray("1f4  ") << 500;
    QTest::newRow("leading zeros") << QByteArray("00000000000000000000001f4") << 500;
    QTest::newRow("8000") << QByteArray("8000") << 32768;
}

void TestDecoding::chunkSizeLines()
{
    QFETCH(QByteArray, sizeLine);
    QFETCH(int, size);
    const QByteArray data(size, 'd');
    const QByteArray wire = ChunkedHead + sizeLine + "\r\n" + data + "\r\n0\r\n\r\n";
    bool ok = false;
    QCOMPARE(decode({wire}, &ok), ChunkedHead + data);
    QVERIFY(ok);
}

void TestDecoding::chunkedHeaderDecision_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("isChunked");
    QTest::newRow("chunked") << QByteArray("Transfer-Encoding: chunked") << true;
    QTest::newRow("case") << QByteArray("transfer-encoding: CHUNKED") << true;
    QTest::newRow("gzip, chunked") << QByteArray("Transfer-Encoding: gzip, chunked") << true;
    QTest::newRow("other field") << QByteArray("X-Transfer-Encoding: chunked") << false;
    QTest::newRow("chunked elsewhere") << QByteArray("X-Note: chunked") << false;
    QTest::newRow("not last") << QByteArray("Transfer-Encoding: chunked, gzip") << false;
    QTest::newRow("none") << QByteArray("Content-Length: 5") << false;
}

void TestDecoding::chunkedHeaderDecision()
{
    QFETCH(QByteArray, header);
    QFETCH(bool, isChunked);
    const QByteArray head = "HTTP/1.1 200 OK\r\n" + header + "\r\n\r\n";
    const QByteArray body = "5\r\nhello\r\n0\r\n\r\n";
    QCOMPARE(decode({head + body}), isChunked ? head + "hello" : head + body);
    // A Transfer-Encoding line in the body decides nothing.
    if (!isChunked)
        QCOMPARE(decode({PlainHead + head}), PlainHead + head);
}

void TestDecoding::incompleteChunkDropped()
{
    const QByteArray full = ChunkedHead + "3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n";
    // Closed inside the second chunk, before its CR LF, and after everything.
    QCOMPARE(decode({full.left(ChunkedHead.size() + 12)}), ChunkedHead + "abc");
    QCOMPARE(decode({full.left(ChunkedHead.size() + 15)}), ChunkedHead + "abc");
    QCOMPARE(decode({full.left(ChunkedHead.size() + 16)}), ChunkedHead + "abc");
    QCOMPARE(decode({full.left(ChunkedHead.size() + 17)}), ChunkedHead + "abcdefg");
    // Nothing after the last chunk counts, trailers and stray bytes included.
    QCOMPARE(decode({full + "junk\r\n5\r\nmore!\r\n"}), ChunkedHead + "abcdefg");
    // A size line without a digit ends the body.
    QCOMPARE(decode({ChunkedHead + "3\r\nabc\r\nzz\r\nxyz\r\n"}), ChunkedHead + "abc");
}

void TestDecoding::extractBody()
{
    const QByteArray image = jpeg(64);
    QByteArray thumbed = jpeg(80);
    thumbed.replace(10, 4, "\xFF\xD8\xFF\xD9");
    bool noImage = true;

    auto body = [&](const QByteArray &response, int mode) {
        ResponseDecoder d;
        d.feed(response);
        d.finish();
        return d.extractBody(mode, noImage);
    };

    QCOMPARE(body(PlainHead + image + "\r\n", 1), image);   // trailing CR LF dropped
    QVERIFY(!noImage);
    QCOMPARE(body(PlainHead + thumbed, 1), thumbed);       // the outer image, by the last end marker
    QVERIFY(!noImage);
    QCOMPARE(body(PlainHead + "junk" + image + "\r\n--b\r\n", 1), image);

    const QByteArray page = "HTTP/1.1 401 Unauthorized\r\nContent-Type: text/html\r\n\r\n<html>401</html>";
    QCOMPARE(body(page, 1), page);
    QVERIFY(noImage);
    QCOMPARE(body(PlainHead, 1), PlainHead);               // closed right after the headers
    QVERIFY(noImage);
    QCOMPARE(body(PlainHead + "\xFF\xD8 no end", 1), PlainHead + "\xFF\xD8 no end");
    QVERIFY(noImage);
    // An end marker only before the start marker is no image either.
    const QByteArray backwards = PlainHead + "\xFF\xD9 then \xFF\xD8";
    QCOMPARE(body(backwards, 1), backwards);
    QVERIFY(noImage);

    QCOMPARE(body(PlainHead + "<text>", 0), QByteArray("<text>"));
    QVERIFY(!noImage);
    QCOMPARE(body("no header block", 0), QByteArray());
    QCOMPARE(body(PlainHead + image, 2), QByteArray());
    QVERIFY(!noImage);

    // Chunked: the decoded image comes out.
    QCOMPARE(body(ChunkedHead + chunked(image + "\r\n", {10}), 1), image);
}

void TestDecoding::startMarkerPositionLimit()
{
    const QByteArray image = jpeg(40);
    bool noImage = true;
    // 1-based position 32767 is the last one a 16-bit number holds.
    QByteArray response = QByteArray("HTTP/1.1 200 OK\r\n\r\n").leftJustified(32766, ' ') + image;
    ResponseDecoder d;
    d.feed(response);
    QCOMPARE(d.extractBody(1, noImage), image);
    QVERIFY(!noImage);

    response = QByteArray("HTTP/1.1 200 OK\r\n\r\n").leftJustified(32767, ' ') + image;
    ResponseDecoder late;
    late.feed(response);
    QCOMPARE(late.extractBody(1, noImage), response);
    QVERIFY(noImage);
}

void TestDecoding::sizeBound()
{
    const QByteArray block(1024 * 1024, 'b');
    ResponseDecoder d;
    QVERIFY(d.feed(PlainHead));
    for (int i = 0; i < 63; ++i)
        QVERIFY(d.feed(block));
    QVERIFY(d.feed(block.left(block.size() - PlainHead.size())));   // exactly 64 MiB
    QVERIFY(!d.feed("x"));

    // Without any header block the bound holds as well.
    ResponseDecoder noHeaders;
    for (int i = 0; i < 64; ++i)
        QVERIFY(noHeaders.feed(block));
    QVERIFY(!noHeaders.feed("x"));
}

void TestDecoding::chunkSizeBound()
{
    auto accepts = [](const QByteArray &sizeLine) {
        ResponseDecoder d;
        return d.feed(ChunkedHead + sizeLine + "\r\n");
    };
    QVERIFY(!accepts("10000000000000000"));     // 17 digits: past 64 bits
    QVERIFY(!accepts("ffffffffffffffff"));      // fits, but past the bound
    QVERIFY(!accepts("4000000"));               // 64 MiB on top of the headers
    QVERIFY(accepts("3ff0000"));
    QVERIFY(accepts("00000000000000000000000000000001"));

    // The check comes with the size line, before any data: the overflow may arrive split.
    ResponseDecoder split;
    QVERIFY(split.feed(ChunkedHead + "ffffffff"));
    QVERIFY(split.feed("ffffffff"));
    QVERIFY(!split.feed("f\r\n"));

    // Chunks that add up past the bound.
    ResponseDecoder sum;
    QVERIFY(sum.feed(ChunkedHead));
    const QByteArray chunk = "100000\r\n" + QByteArray(0x100000, 'c') + "\r\n";
    bool ok = true;
    int n = 0;
    while (ok && n < 70) {
        ok = sum.feed(chunk);
        ++n;
    }
    QVERIFY(!ok);
    QCOMPARE(n, 64);
}

QTEST_GUILESS_MAIN(TestDecoding)
#include "tst_decoding.moc"
