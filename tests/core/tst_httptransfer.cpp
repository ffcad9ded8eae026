/*
 * Runs HttpTransfer against a scripted FaultServer. The request line and headers leave exactly as
 * built, and every HTTP status, redirects included, comes back as an answer. Time-outs, cut-off
 * bodies, oversized headers, slow trickles and refused connections become network StorageErrors
 * carrying their curl codes. It also covers cancellation before sending and when the owner or
 * session is torn down, the caps on bodies held in memory, and the rule that only a 200 streams
 * into the download file. The request helper adds fixed host, date and authorization headers so
 * the tests can compare the bytes that reach the server.
 */
#include "core/http/HttpSession.h"
#include "core/http/HttpTransfer.h"
#include "tests/support/FaultServer.h"
#include "tests/support/RunAsync.h"

#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <curl/curl.h>
#include <memory>

using namespace brisquel;
using namespace brisquel::test;
using namespace std::chrono_literals;
using Reply = FaultServer::Reply;

Q_DECLARE_METATYPE(FaultServer::Reply)

HttpTransfer::Limits limits(std::chrono::milliseconds silence)
{
    // Only the silence limit is set; every other limit keeps its default.
    HttpTransfer::Limits l;
    l.silence = silence;
    return l;
}

class TestHttpTransfer : public QObject {
    Q_OBJECT

    HttpRequest request(const FaultServer &server, const QByteArray &method, const QByteArray &target = "/bkt/k")
    {
        HttpRequest r;
        r.method = method;
        // The target is appended to the encoded endpoint and parsed in strict mode, so escapes
        // such as %20 and %2B stay exactly as written on their way to the server.
        r.url = QUrl::fromEncoded(server.endpoint().toEncoded() + target, QUrl::StrictMode);
        r.setHeader("host", server.endpoint().authority().toLatin1());
        r.setHeader("x-amz-date", "20240131T235959Z");
        r.setHeader("Authorization", "AWS4-HMAC-SHA256 Credential=x");
        return r;
    }

private Q_SLOTS:
    void headersGoOutAsGiven_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("bodyKind"); // 0 none, 1 memory, 2 file
        QTest::addColumn<QByteArray>("contentLength");
        QTest::newRow("GET") << QByteArray("GET") << 0 << QByteArray();
        QTest::newRow("DELETE") << QByteArray("DELETE") << 0 << QByteArray();
        // POST and PUT without a body still send Content-Length 0, while GET and DELETE send no
        // Content-Length at all.
        QTest::newRow("POST without body") << QByteArray("POST") << 0 << QByteArray("0");
        QTest::newRow("PUT without body") << QByteArray("PUT") << 0 << QByteArray("0");
        QTest::newRow("POST from memory") << QByteArray("POST") << 1 << QByteArray("5");
        // 11 is the length of "hello world", the text written to the temporary file.
        QTest::newRow("PUT from file") << QByteArray("PUT") << 2 << QByteArray("11");
    }
    void headersGoOutAsGiven()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, bodyKind);
        QFETCH(QByteArray, contentLength);
        FaultServer server;
        HttpSession session;
        server.script({Reply::xml(200, "<ok/>")});
        auto source = std::make_unique<QTemporaryFile>();
        QVERIFY(source->open());
        source->write("hello world");
        // Rewinds to the start so the transfer reads the whole file.
        source->seek(0);

        HttpTransfer transfer(&session, request(server, method, "/bkt/a%20b%2Bc?uploads="), limits(60s), {}, nullptr);
        if (bodyKind == 1)
            transfer.setBody(QByteArray("<x/>\n"));
        if (bodyKind == 2) {
            const qint64 size = source->size();
            // The file is handed over together with its size, which becomes the Content-Length.
            transfer.setBody(std::move(source), size, QStringLiteral("source"));
        }
        const HttpResponse response = runAsync(transfer.run());
        QCOMPARE(response.status, 200);
        QCOMPARE(response.body, QByteArray("<ok/>"));

        const FaultServer::Request sent = server.requests().value(0);
        // The path and query reach the server byte for byte, escapes included.
        QCOMPARE(sent.line, method + " /bkt/a%20b%2Bc?uploads= HTTP/1.1");
        // Host appears exactly once: the header given in the request is not joined by a second,
        // default one.
        QCOMPARE(sent.headerCount("Host"), 1);
        QCOMPARE(sent.header("Host"), server.endpoint().authority().toLatin1());
        QCOMPARE(sent.header("Authorization"), QByteArray("AWS4-HMAC-SHA256 Credential=x"));
        QCOMPARE(sent.header("Accept-Encoding"), QByteArray("identity"));
        QCOMPARE(sent.header("Content-Type"), std::nullopt); // Qt adds none of its own
        // value_or turns a missing header into an empty array, which matches the empty expectation
        // for GET and DELETE.
        QCOMPARE(sent.header("Content-Length").value_or(QByteArray()), contentLength);
        if (bodyKind == 2)
            QCOMPARE(sent.body, QByteArray("hello world"));
    }

    void statusesComeBackAsAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArrayList>("headers");
        // Each plain status gets a row named after its number, with no extra headers.
        for (int status : {206, 400, 401, 403, 404, 409, 412, 500, 501, 503})
            QTest::addRow("%d", status) << status << QByteArrayList();
        // Redirects are answers too: following one would send the signed request elsewhere.
        QTest::newRow("301") << 301 << QByteArrayList{"Location", "http://127.0.0.1:1/elsewhere"};
        QTest::newRow("307") << 307 << QByteArrayList{"Location", "/bkt/other"};
        QTest::newRow("401 with challenge") << 401 << QByteArrayList{"WWW-Authenticate", "Basic realm=\"s3\""};
    }
    void statusesComeBackAsAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArrayList, headers);
        FaultServer server;
        HttpSession session;
        Reply reply = Reply::error(status, "Code", "Message");
        // A header pair is added only for the rows that carry one: a Location for the redirects, a
        // challenge for the 401.
        if (!headers.isEmpty())
            reply.headers.append({headers[0], headers[1]});
        server.script({reply});

        HttpTransfer transfer(&session, request(server, "GET"), limits(60s), {}, nullptr);
        const HttpResponse response = runAsync(transfer.run());
        QCOMPARE(response.status, status);
        // The error body comes back as it was sent, instead of being turned into an exception.
        QVERIFY(response.body.contains("<Code>Code</Code>"));
        QCOMPARE(response.header("content-type"), QByteArray("application/xml"));
        // The server sees a single request, so neither a redirect nor an authentication challenge
        // is followed or retried.
        QCOMPARE(server.requests().size(), 1);
    }

    void transportFailures_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        Reply silent;
        silent.mode = Reply::Mode::noAnswer;
        Reply stalled = Reply::xml(200, QByteArray(1000, 'x'));
        stalled.mode = Reply::Mode::stallBody;
        // The stalled and cut-off replies share the 1000-byte body and a sent value of 10; they
        // differ only in mode.
        stalled.sent = 10;
        Reply cut = stalled;
        cut.mode = Reply::Mode::closeEarly;
        // A time-out must not read as "Cancelled.": nobody cancelled anything.
        QTest::newRow("no answer times out") << silent << int(CURLE_OPERATION_TIMEDOUT) << "The request timed out.";
        QTest::newRow("stalled body times out") << stalled << int(CURLE_OPERATION_TIMEDOUT) << "The request timed out.";
        // An empty message means that row checks only the curl code.
        QTest::newRow("cut-off body") << cut << int(CURLE_PARTIAL_FILE) << QString();
        // Bytes keep coming, so only the low-speed rule can end it.
        Reply trickle = Reply::xml(200, QByteArray(100000, 't'));
        trickle.mode = Reply::Mode::trickleBody;
        // 20 bytes every 100 ms is 200 bytes per second, below the 1 KB/s floor. Because bytes
        // keep arriving, the 300 ms silence limit never fires, and the 2-second low-speed rule
        // ends the transfer.
        trickle.piece = 20;
        trickle.interval = 100ms;
        Reply endlessHead = Reply::xml(200, "<ok/>");
        // 4000 fields of well over 100 bytes each add up to more than 400 KB of header.
        for (int i = 0; i < 4000; ++i)
            endlessHead.headers.emplaceBack("x-filler-" + QByteArray::number(i), QByteArray(100, 'f'));
        QTest::newRow("endless header fields")
            << endlessHead << int(CURLE_WRITE_ERROR) << "The service sent more header fields than an answer can hold.";
        QTest::newRow("trickling body is too slow")
            << trickle << int(CURLE_OPERATION_TIMEDOUT) << "The service is too slow: less than 1 KB/s for 2 seconds.";
    }
    void transportFailures()
    {
        QFETCH(Reply, reply);
        QFETCH(int, code);
        QFETCH(QString, message);
        FaultServer server;
        HttpSession session;
        server.script({reply});

        // The 300 ms silence limit ends the no-answer and stall rows quickly; lowSpeedTime is
        // shortened to 2 seconds for the trickle row.
        HttpTransfer::Limits quick = limits(300ms);
        quick.lowSpeedTime = 2s;
        HttpTransfer transfer(&session, request(server, "GET"), quick, {}, nullptr);
        const StorageError error = storageErrorOf(transfer.run());
        QCOMPARE(error.kind(), StorageError::Kind::network);
        QCOMPARE(error.transport().code, code);
        // Every row must carry a description, even the cut-off row that has no fixed text to
        // compare.
        QVERIFY(!error.errorDescription().isEmpty());
        if (!message.isEmpty())
            QCOMPARE(error.errorDescription(), message);
    }

    void refusedConnectionIsNetwork()
    {
        HttpSession session;
        HttpRequest r;
        r.method = "GET";
        // Nothing is expected to listen on port 1 of the loopback address, so the connection is
        // refused.
        r.url = QUrl(QStringLiteral("http://127.0.0.1:1/bkt/k"));
        HttpTransfer transfer(&session, r, limits(60s), {}, nullptr);
        const StorageError error = storageErrorOf(transfer.run());
        QCOMPARE(error.kind(), StorageError::Kind::network);
        QCOMPARE(error.transport().code, int(CURLE_COULDNT_CONNECT));
    }

    // Stops whatever is in flight when the owner goes away, the network session included.
    void teardownEndsAsCancelled_data()
    {
        QTest::addColumn<bool>("sessionDies");
        QTest::newRow("owner destroyed") << false;
        QTest::newRow("session destroyed") << true;
    }
    void teardownEndsAsCancelled()
    {
        QFETCH(bool, sessionDies);
        FaultServer server;
        auto session = std::make_unique<HttpSession>();
        auto owner = std::make_unique<QObject>();
        Reply silent;
        silent.mode = Reply::Mode::noAnswer;
        server.script({silent});

        HttpTransfer transfer(session.get(), request(server, "GET"), limits(60s), {}, owner.get());
        // After 200 ms, either the owner or the whole session is destroyed while the server is
        // still silent. The transfer must then end as cancelled, not as a time-out, well before
        // the 60-second silence limit.
        QTimer::singleShot(200ms, &transfer, [&] { sessionDies ? session.reset() : owner.reset(); });
        const StorageError error = storageErrorOf(transfer.run(), 10s);
        QCOMPARE(error, StorageError::cancelled());
    }

    void alreadyCancelledSendsNothing()
    {
        FaultServer server;
        HttpSession session;
        CancelToken cancel;
        // The token is cancelled before run, so the transfer must end without connecting.
        cancel.cancel();
        HttpTransfer transfer(&session, request(server, "GET"), limits(60s), cancel, nullptr);
        QCOMPARE(storageErrorOf(transfer.run()), StorageError::cancelled());
        // Waits 50 ms so that a request sent late would still show up in the server's list.
        QTest::qWait(50);
        QVERIFY(server.requests().isEmpty());
    }

    // A server that answers with an endless body cannot make the client hold it all.
    void bodiesInMemoryAreCapped_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("success") << 200;
        QTest::newRow("error") << 500;
    }
    void bodiesInMemoryAreCapped()
    {
        QFETCH(int, status);
        FaultServer server;
        HttpSession session;
        Reply huge;
        huge.status = status;
        huge.mode = Reply::Mode::generatedBody;
        // A generated body of 1 GiB. The checks below require the client to hang up before a
        // quarter of it has been served.
        huge.length = 1LL << 30;
        server.script({huge});

        HttpTransfer transfer(&session, request(server, "GET"), limits(60s), {}, nullptr);
        // A success body over the cap fails with a vendor error coded ResponseTooLarge. An error
        // status still returns, with its body cut to maxErrorBody.
        if (status == 200) {
            const StorageError error = storageErrorOf(transfer.run());
            QCOMPARE(error.kind(), StorageError::Kind::vendor);
            QCOMPARE(error.code(), QStringLiteral("ResponseTooLarge"));
            QCOMPARE(error.status(), 200);
        } else {
            const HttpResponse response = runAsync(transfer.run());
            QCOMPARE(response.status, 500);
            QCOMPARE(response.body.size(), HttpTransfer::maxErrorBody);
        }
        // QTRY_VERIFY waits until the server notices that the client closed early.
        QTRY_VERIFY(server.requests().value(0).clientClosedEarly);
        QVERIFY(server.bytesServed() < huge.length / 4);
    }

    void successStreamsIntoTheFileOthersStayInMemory_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("success") << 200;
        QTest::newRow("not found") << 404;
    }
    void successStreamsIntoTheFileOthersStayInMemory()
    {
        QFETCH(int, status);
        FaultServer server;
        HttpSession session;
        // 300 KB trickled at 1 ms intervals, so the body arrives over many reads.
        Reply reply = Reply::xml(status, QByteArray(300 * 1024, 'b'));
        reply.mode = Reply::Mode::trickleBody;
        reply.interval = 1ms;
        server.script({reply});
        QTemporaryFile file;
        QVERIFY(file.open());
        ProgressPtr progress = Progress::create();

        HttpTransfer transfer(&session, request(server, "GET"), limits(60s), {}, nullptr);
        transfer.setDownload(&file, file.fileName());
        transfer.setProgress(progress);
        const HttpResponse response = runAsync(transfer.run());
        QCOMPARE(response.status, status);
        file.flush();
        // On 200, the body goes only to the file and progress counts all of it. On 404, the file
        // stays empty, the body comes back in memory and progress stays at zero.
        if (status == 200) {
            QCOMPARE(file.size(), reply.body.size());
            QVERIFY(response.body.isEmpty());
            QCOMPARE(progress->total(), reply.body.size());
            QCOMPARE(progress->completed(), reply.body.size());
        } else {
            QCOMPARE(file.size(), 0);
            QCOMPARE(response.body, reply.body);
            QCOMPARE(progress->completed(), 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestHttpTransfer)
#include "tst_httptransfer.moc"
