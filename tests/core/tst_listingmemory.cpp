#include "core/http/HttpSession.h"
#include "core/s3/S3Client.h"
#include "tests/support/FaultServer.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/RunAsync.h"

#include <QTest>

using namespace brisquel;
using namespace brisquel::test;
using namespace std::chrono_literals;

// The peak of a process is only a figure about the client when nothing ran in it before, so this
// test has a process of its own.
class TestListingMemory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Two million tiny entries in a page that asked for a thousand: refused at the first one too
    // many, as the body streams in, and the rest is never read.
    void hostileListingIsRefusedInBoundedMemory()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer holds freed memory in quarantine, so the peak says nothing about the client");
#endif
        constexpr qint64 bodySize = 63LL * 1024 * 1024;
        constexpr qint64 ceiling = 100LL * 1024 * 1024;
        FaultServer server;
        HttpSession session;
        ConnectionConfig config;
        config.endpoint = server.endpoint();
        config.region = QStringLiteral("eu-test-1");
        config.bucket = QStringLiteral("bkt");
        S3Client client(config, Credential(QStringLiteral("AKIDEXAMPLE"), QStringLiteral("secret")), &session);

        FaultServer::Reply hostile = FaultServer::Reply::xml(
            200, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ListBucketResult><IsTruncated>false</IsTruncated>");
        hostile.mode = FaultServer::Reply::Mode::generatedBody;
        hostile.filler = "<Contents><Key>k</Key></Contents>";
        hostile.length = bodySize;
        server.script({hostile});

        resetPeakMemory();
        const qint64 before = peakMemory();
        const StorageError refused = storageErrorOf(client.list(QString(), std::nullopt, std::nullopt, 1000), 60s);
        const qint64 peak = peakMemory();
        QCOMPARE(refused,
                 StorageError::vendor("BadXML", "The listing holds more entries than the 1000 asked for.", 200));
        QVERIFY(server.bytesServed() < bodySize / 4);
        qInfo("peak resident memory %lld MiB, %lld MiB of it before the request", peak >> 20, before >> 20);
        QVERIFY2(peak > 0 && peak < ceiling, qPrintable(QStringLiteral("peak %1 bytes").arg(peak)));
    }
};

QTEST_GUILESS_MAIN(TestListingMemory)
#include "tst_listingmemory.moc"
