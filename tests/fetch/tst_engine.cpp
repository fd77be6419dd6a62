// The transfer engine against the camera simulator over loopback, and against a fake socket
// for the errors loopback cannot produce: unsafe addresses, credentials, Digest, connection
// attempts that never end. The watchdog is driven by calling its tick.
#include "app/CaptureCycle.h"
#include "platform/PosixTcpSocket.h"
#include "support/EngineRig.h"

#include <netinet/in.h>
#include <unistd.h>

Q_DECLARE_METATYPE(CamSim::Behaviour)

namespace {

// A socket the test drives by hand, for errors a loopback connection cannot produce.
class FakeSocket final : public TcpSocket
{
public:
    Handlers h;
    int st = Closed, connects = 0;
    int refuseFrom = 0;   // connect request number from which the socket rejects it at once

    void setHandlers(Handlers handlers) override { h = std::move(handlers); }
    bool setRemotePort(int) override { return true; }
    bool connectToHost(const QString &) override
    {
        if (++connects >= refuseFrom && refuseFrom > 0)
            return false;
        st = ResolvingHost;
        return true;
    }
    bool send(const QByteArray &) override { return true; }
    bool getData(QByteArray &, qint64) override { return false; }
    void close() override { st = Closed; }
    int state() const override { return st; }
    void fireError(int number)
    {
        st = Error;
        h.error(number);
    }
};

// Fake sockets for an engine rig; first is the one the engine keeps until a watchdog ends.
std::shared_ptr<SocketFactory> fakes(FakeSocket *&first)
{
    return std::make_shared<SocketsFrom>([&first] {
        auto s = std::make_unique<FakeSocket>();
        first = first ? first : s.get();
        return s;
    });
}

} // namespace

class TestEngine : public QObject
{
    Q_OBJECT
private slots:
    void fetchAndStatus()
    {
        EngineRig rig;
        // Nothing is reported from inside the call; the resolving socket refuses a second transfer.
        QVERIFY(rig.engine->Dispatch(rig.sim.url(QStringLiteral("/record/current.jpg"))));
        const QString hostPort = QStringLiteral("127.0.0.1:%1: ").arg(rig.sim.port());
        QVERIFY(rig.engine->isBusy() && !rig.engine->Dispatch(rig.sim.url()));
        QCOMPARE(rig.engine->getReport(), hostPort + QStringLiteral("Hostname wird aufgelöst..."));
        QVERIFY(waitUntil([&] { return !rig.parent->reports.isEmpty(); }));
        QCOMPARE(rig.parent->reports.at(0).code, 0);
        QCOMPARE(rig.parent->reports.at(0).data, rig.sim.lastImage());
        QCOMPARE(rig.engine->getReport(), hostPort + QStringLiteral("Nicht aktiv"));
        QVERIFY(rig.engine->isReady());
        QCOMPARE(rig.settledReports(), 1);
    }

    void failuresAndRetries()
    {
        EngineRig rig;
        // Not a valid host name, so no name server is asked: not found.
        QCOMPARE(rig.fetch(QStringLiteral("http://nicht vorhanden/x.jpg")).code, -2);
        QCOMPARE(rig.fetch(QStringLiteral("http:///x.jpg")).code, -2);

        // A reset is retried; in the next transfer's retry it is -4 with the previous image.
        // Past 64 MiB: -3 at once, no retry; the next transfer still gets its retry.
        CamSim::Behaviour reset, endless;
        reset.resetAfter = 100;
        endless.mode = CamSim::Mode::Endless;
        endless.imageSize = 100 * 1024;
        rig.sim.setBehaviours({reset, CamSim::Behaviour(), reset, reset, endless, reset, CamSim::Behaviour()});
        QByteArray image;
        for (const auto &[code, connections] : {std::pair{0, 2}, {-4, 4}, {-3, 5}, {0, 7}}) {
            const Report r = rig.fetch(rig.sim.url());
            image = image.isEmpty() ? rig.sim.lastImage() : image;
            QCOMPARE(r.code, code);
            QCOMPARE(r.data, code == 0 ? rig.sim.lastImage() : image);
            QCOMPARE(rig.sim.connectionCount(), connections);
        }
        QVERIFY(rig.engine->isReady());
        QCOMPARE(rig.settledReports(), 6);
    }

    void watchdog()
    {
        EngineRig rig;
        CamSim::Behaviour silent, trickle;
        silent.mode = CamSim::Mode::Silent;
        trickle.mode = CamSim::Mode::Trickle;
        trickle.imageSize = 30;
        trickle.trickleMs = 2;
        rig.sim.setBehaviours({silent, trickle});
        const QList<Report> &reports = rig.parent->reports;
        rig.parent->onReport = [&](const QByteArray &, qint16 iError) {
            if (iError == -8)
                QVERIFY(rig.engine->Dispatch(rig.sim.url()));
        };

        QVERIFY(rig.engine->Dispatch(rig.sim.url()));
        QVERIFY(waitUntil([&] { return rig.engine->getStatus() == QStringLiteral("Verbunden - Auf Antwort warten..."); }));
        rig.ticks(29);
        QVERIFY(reports.isEmpty());
        rig.ticks(1);
        QVERIFY(reports.size() == 1 && reports.at(0).code == -8 && reports.at(0).data.isEmpty());

        // The transfer the callback started stays busy. On a trickle, 20 ticks pass between two
        // bytes, and every byte sets the count back, so it completes.
        QVERIFY(!rig.engine->isReady() && rig.engine->watchdogRunning());
        int rounds = 0;
        for (; reports.size() == 1; ++rounds) {
            rig.ticks(20);
            QCOMPARE(reports.size(), 1);
            QVERIFY(waitUntil([&] { return rig.engine->watchdogTicks() == 0 || reports.size() > 1; }));
        }
        QVERIFY(rounds > 10 && reports.at(1).code == 0 && rig.engine->isReady());
        QCOMPARE(reports.at(1).data, rig.sim.lastImage());
    }

    // A retry the socket rejects reports -1 and leaves the watchdog to end the attempt.
    void watchdogEndsFailedRetry()
    {
        FakeSocket *fake = nullptr;
        EngineRig rig(fakes(fake));
        fake->refuseFrom = 2;
        rig.parent->onReport = [](const QByteArray &, qint16) {};
        QVERIFY(rig.engine->Dispatch(QStringLiteral("http://cam/x.jpg")));
        fake->fireError(10061);
        QVERIFY(rig.engine->watchdogRunning() && !rig.engine->isReady());
        rig.ticks(30);
        QCOMPARE(rig.parent->reports.size(), 2);
        QVERIFY(rig.parent->reports[0].code == -1 && rig.parent->reports[1].code == -8);
        QVERIFY(rig.engine->isReady() && !rig.engine->watchdogRunning());
    }

    void errorsLoopbackCannotProduce_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");   // 0: no retry expected
        QTest::addColumn<int>("code");
        QTest::newRow("name not found") << 11001 << 0 << -2;
        QTest::newRow("name not found, for now") << 11002 << 0 << -2;
        QTest::newRow("refused twice") << 10061 << 10061 << -3;
        QTest::newRow("empty data, twice") << -5 << -5 << -5;
        QTest::newRow("timed out") << 10060 << 0 << -7;
        QTest::newRow("aborted") << 10053 << 0 << -7;
        QTest::newRow("refused, then timed out") << 10061 << 10060 << -7;
        QTest::newRow("no buffers") << 10055 << 10055 << -4;
        QTest::newRow("control 40026") << 40026 << 40026 << -4;
    }
    void errorsLoopbackCannotProduce()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(int, code);
        FakeSocket *fake = nullptr;
        EngineRig rig(fakes(fake));
        QVERIFY(rig.engine->Dispatch(QStringLiteral("http://cam/x.jpg")));
        fake->fireError(first);
        if (second != 0) {
            QVERIFY(rig.parent->reports.isEmpty() && rig.engine->isBusy());
            fake->fireError(second);
        }
        QCOMPARE(rig.parent->reports.size(), 1);
        QCOMPARE(rig.parent->reports.at(0).code, code);
        QVERIFY(rig.parent->reports.at(0).data.isEmpty() && rig.engine->isReady());
        QCOMPARE(fake->connects, second != 0 ? 2 : 1);
    }

    void creationLimits()
    {
        // No upper limit: 255 engines at once; a discarded engine keeps its number.
        TestPlatform tp;
        QSet<QString> names;
        std::vector<std::unique_ptr<CopyHelper>> engines;
        for (int i = 0; i < 340; ++i) {
            engines.push_back(std::make_unique<CopyHelper>(tp.platform, names));
            if (i % 4 == 1)
                engines.pop_back();
        }
        QVERIFY(engines.size() == 255 && engines.back()->getName() == QStringLiteral("CopyHelper340"));
        QVERIFY(names.size() == 340 && names.contains(QStringLiteral("CopyHelper1_Timer")));
        QVERIFY(tp.dialogs->boxes.isEmpty() && tp.program->exits.isEmpty());

        tp.platform.sockets = std::make_shared<SocketsFrom>([] { return nullptr; });
        QVERIFY_THROWS_EXCEPTION(ProgramExited, CopyHelper(tp.platform, names));
        QVERIFY(tp.dialogs->boxes.size() == 1 && tp.program->exits.size() == 1);
    }

    // Events come from the loop only, and none reaches a socket its handler destroyed. The
    // addresses are localhost's with the camera on IPv4 only: the next one is tried when the
    // first fails, and that failure is no event.
    void socketEventsFromTheLoop()
    {
        CamSim sim;
        QVERIFY(sim.listen());
        auto s = std::make_unique<PosixTcpSocket>();
        QStringList events;
        TcpSocket::Handlers h;
        h.connected = [&] { s->send("GET / HTTP/1.1\r\n\r\n"); };
        h.sendComplete = [&] { events << QStringLiteral("sent"); };
        h.dataArrival = [&](qint64) { events << QStringLiteral("data"), s.reset(); };
        h.closed = [&] { events << QStringLiteral("closed"); };
        h.error = [&](int) { events << QStringLiteral("error"); };
        s->setHandlers(h);
        QVERIFY(s->setRemotePort(sim.port()));
        QVERIFY(s->connectToAddresses({QHostAddress(QHostAddress::LocalHostIPv6), QHostAddress(QHostAddress::LocalHost)}));
        QVERIFY(!s->connectToHost(QStringLiteral("127.0.0.1")));   // already under way
        QVERIFY(waitUntil([&] { return !s; }));
        QTest::qWait(30);
        QCOMPARE(events, (QStringList{QStringLiteral("sent"), QStringLiteral("data")}));
    }

    void unsafeAddressesAndReports()
    {
        EngineRig rig;
        for (const char *bad : {"http://cam/a\r\nX-Injected: 1", "http://cam/a\nb", "http://ca\rm/x", "http://cam/x\x7f"}) {
            QVERIFY2(!rig.engine->Dispatch(QString::fromLatin1(bad)), bad);
            QCOMPARE(rig.engine->getReport(), QStringLiteral(":0: Nicht aktiv"));
        }
        // A port that does not fit keeps the host taken apart before it.
        QVERIFY(!rig.engine->Dispatch(QStringLiteral("http://u:p@cam:99999999999/x")));
        QCOMPARE(rig.engine->getReport(), QStringLiteral("cam:0: Nicht aktiv"));
    }

    // A loopback port whose accept queue is full (backlog 0, one connection never accepted): the
    // kernel drops further SYNs, so connect stays pending. Watchdog and connect timer tick together.
    void connectAttemptTimesOut()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0), filler = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        const bool holeReady = ::bind(listener, reinterpret_cast<sockaddr *>(&a), len) == 0 && ::listen(listener, 0) == 0
            && ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len) == 0
            && ::connect(filler, reinterpret_cast<sockaddr *>(&a), len) == 0;
        const auto closeHole = qScopeGuard([&] { ::close(filler); ::close(listener); });
        QVERIFY(holeReady);
        PosixTcpSocket *last = nullptr;
        EngineRig rig(std::make_shared<SocketsFrom>([&last] {
            auto s = std::make_unique<PosixTcpSocket>();
            last = s.get();
            return s;
        }));
        QVERIFY(rig.engine->Dispatch(QStringLiteral("http://127.0.0.1:%1/x.jpg").arg(ntohs(a.sin_port))));
        QVERIFY(waitUntil([&] { return last->state() == TcpSocket::Connecting; }));
        for (int second = 1; second <= 21; ++second) {
            QCOMPARE(rig.parent->reports.size(), 0);
            rig.engine->mWatchdog_Timer();
            last->mConnectTimer_Timer();
        }
        QCOMPARE(rig.parent->reports.size(), 1);
        QVERIFY(rig.parent->reports.at(0).code == -7 && rig.engine->isReady() && !rig.engine->watchdogRunning());
    }

    // The camera answers 401 unless the Basic line is exactly right.
    void credentialsByteExact()
    {
        for (const auto &[user, password] : {std::pair{QStringLiteral("us@er"), QStringLiteral("se/cret@")}, {"a:b", "c:d"},
                                             {"100%", "%41%"}, {"max muster", " pass word "}, {"j\u00f6rg", "gr\u00fc\u00dfe"}}) {
            EngineRig rig;
            CamSim::Behaviour b;
            b.authUserInfo = (user + QLatin1Char(':') + password).toLatin1();
            rig.sim.setBehaviour(b);
            const QString port = QString::number(rig.sim.port());
            QVERIFY2(rig.fetch("http://" + EscapeUrlCredential(user) + ':' + EscapeUrlCredential(password) + "@127.0.0.1:" + port + "/a.jpg").code == 0,
                     qPrintable(user));
        }
    }

    // UTF-8 where the challenge asks for it (one request more, then remembered) or a character
    // above 0xFF needs it. Per case: password, the camera's Digest algorithm (none: Basic), its
    // charset="UTF-8", and the connections two fetches take.
    void credentialCharsets()
    {
        const QString umlaut = QStringLiteral("p\u00e4sswort"), euro = QStringLiteral("\u20acuro");
        for (const auto &[password, digest, utf8, connections] :
             {std::tuple{umlaut, "", true, 3}, {euro, "", false, 2}, {umlaut, "MD5", true, 3}, {umlaut, "SHA-256", false, 3}}) {
            EngineRig rig;
            CamSim::Behaviour b;
            b.authUserInfo = utf8 || password == euro ? ("max:" + password).toUtf8() : ("max:" + password).toLatin1();
            b.digestAlgorithm = digest;
            b.charsetUtf8 = utf8;
            rig.sim.setBehaviour(b);
            const QString url = QStringLiteral("http://max:%1@127.0.0.1:%2/a.jpg").arg(password).arg(rig.sim.port());
            QVERIFY(rig.fetch(url).code == 0 && rig.fetch(url).code == 0);
            QCOMPARE(rig.sim.connectionCount(), connections);
        }
    }

    // A camera that answered with Digest is remembered as such (the settings keep it across a
    // restart) and never gets Basic again, until it offers Basic alone.
    void rememberedDigestCamera()
    {
        EngineRig rig;
        const QString url = QStringLiteral("http://max:geheim@127.0.0.1:%1/a.jpg").arg(rig.sim.port());
        // The camera's algorithm (none: Basic); the connections the fetch took, its first request's Basic line.
        const auto fetch = [&](const char *digest) {
            CamSim::Behaviour b;
            b.authUserInfo = "max:geheim";
            b.digestAlgorithm = digest;
            rig.sim.setBehaviour(b);
            const int before = rig.sim.connectionCount();
            const bool ok = rig.fetch(url).code == 0;
            return std::tuple{ok, rig.sim.connectionCount() - before, rig.sim.requests().at(before).contains("\r\nAuthorization: Basic ")};
        };
        QVERIFY(fetch("MD5") == std::tuple(true, 2, true));   // first contact: Basic as always
        rig.parent->mDigestSession = DigestSession();          // a restart keeps only the settings
        QVERIFY(fetch("MD5") == std::tuple(true, 2, false) && fetch("MD5") == std::tuple(true, 1, false));
        QVERIFY(fetch("") == std::tuple(true, 2, false) && fetch("") == std::tuple(true, 1, true));
        QVERIFY(!rig.parent->mDigestOnly);
    }

    // Two fetches per row, connections counted after each. The first request carries Basic as it
    // always did; a remembered challenge makes the second fetch one request.
    void digest_data()
    {
        QTest::addColumn<CamSim::Behaviour>("camera");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QList<int>>("codesAndConnections");
        CamSim::Behaviour md5;
        md5.imageSize = 3000;
        md5.authUserInfo = "Mufasa:Circle of Life";
        md5.digestAlgorithm = "MD5";
        const QString right = QStringLiteral("Circle of Life");
        const QList<int> twoThenOne{0, 2, 0, 3}, refused{-6, 1, -6, 2};
        auto with = [&](auto change) { CamSim::Behaviour b = md5; change(b); return b; };
        QTest::newRow("MD5, qop=auth") << md5 << right << twoThenOne;
        QTest::newRow("MD5 without qop") << with([](auto &b) { b.digestQop.clear(); }) << right << twoThenOne;
        QTest::newRow("SHA-256") << with([](auto &b) { b.digestAlgorithm = "SHA-256"; }) << right << twoThenOne;
        QTest::newRow("SHA-256-sess") << with([](auto &b) { b.digestAlgorithm = "SHA-256-sess"; }) << right << twoThenOne;
        QTest::newRow("MD5-sess, no qop") << with([](auto &b) { b.digestAlgorithm = "MD5-sess"; b.digestQop.clear(); })
                                          << right << twoThenOne;
        QTest::newRow("stale nonce") << with([](auto &b) { b.digestNonceUses = 1; }) << right << QList<int>{0, 2, 0, 4};
        QTest::newRow("wrong password") << md5 << QStringLiteral("Circle Of Life") << QList<int>{-6, 2, -6, 3};
        QTest::newRow("unknown algorithm") << with([](auto &b) { b.digestAlgorithm = "SHA-512-256"; }) << right << refused;
        QTest::newRow("auth-int only") << with([](auto &b) { b.digestQop = "auth-int"; }) << right << refused;
        QTest::newRow("Basic offered too") << with([](auto &b) { b.digestAlsoBasic = true; }) << right << QList<int>{0, 1, 0, 2};
    }

    void digest()
    {
        QFETCH(CamSim::Behaviour, camera);
        QFETCH(QString, password);
        QFETCH(QList<int>, codesAndConnections);
        EngineRig rig;
        rig.sim.setBehaviour(camera);
        const QString url = QStringLiteral("http://Mufasa:%1@127.0.0.1:%2/dir/index.html")
                                .arg(EscapeUrlCredential(password), QString::number(rig.sim.port()));
        for (int fetch = 0; fetch < 2; ++fetch) {
            const Report r = rig.fetch(url);
            QCOMPARE(r.code, codesAndConnections.at(2 * fetch));
            QCOMPARE(rig.sim.connectionCount(), codesAndConnections.at(2 * fetch + 1));
            QCOMPARE(r.data, r.code == 0 ? rig.sim.lastImage() : rig.sim.lastResponse());   // or the last 401 page
        }
        const QList<QByteArray> requests = rig.sim.requests();
        QVERIFY(requests.first().endsWith("\r\nAuthorization: Basic " + ("Mufasa:" + password.toLatin1()).toBase64() + "\r\n\r\n"));
        for (const QByteArray &request : requests.mid(1))
            QCOMPARE(request.contains("\r\nAuthorization: Digest username=\"Mufasa\""), codesAndConnections.at(1) == 2);
    }

    // RFC 7616, 3.9.1 (its headers folded as there): the SHA-256 challenge comes first and is answered.
    void digestKnownAnswer()
    {
        const QByteArray challenge = "WWW-Authenticate: Digest\r\n realm=\"http-auth@example.org\", qop=\"auth, auth-int\", "
            "algorithm=%1, nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"\r\n";
        const QByteArray head = "HTTP/1.1 401 Unauthorized\r\n" + QByteArray(challenge).replace("%1", "SHA-256")
            + QByteArray(challenge).replace("%1", "MD5") + "\r\n";
        QVERIFY(IsUnauthorized(head));
        DigestChallenge c = ParseAuthChallenges(head).digest.value_or(DigestChallenge());
        const QByteArray cnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
        auto answer = [&] { return DigestAuthorization(c, "Mufasa", "Circle of Life", "GET", "/dir/index.html", 1, cnonce); };
        QCOMPARE(answer(), "Digest username=\"Mufasa\", realm=\"http-auth@example.org\", uri=\"/dir/index.html\", "
            "algorithm=SHA-256, nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", nc=00000001, cnonce=\"" + cnonce
            + "\", qop=auth, response=\"753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1\", "
              "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"");

        c.realm = "r\"\\";
        QVERIFY(DigestAuthorization(c, "a\\", "p", "GET", "/\"", 1, cnonce)
                    .startsWith(R"(Digest username="a\\", realm="r\"\\", uri="/\"")"));

        // Malformed lines offer nothing; a token68 challenge before Digest is stepped over.
        for (const char *line : {"Digest realm=\"r, nonce=\"n\"", "Digest nonce=\"n\"", "Negotiate abc==, Digest realm=r nonce=n",
                                 "Negotiate abc==, Digest realm=r, nonce=n"})
            QCOMPARE(bool(ParseAuthChallenges("HTTP/1.1 401 X\r\nWWW-Authenticate: " + QByteArray(line) + "\r\n\r\n").digest),
                     QByteArrayView(line).endsWith(", nonce=n"));
    }
};

QTEST_GUILESS_MAIN(TestEngine)
#include "tst_engine.moc"
