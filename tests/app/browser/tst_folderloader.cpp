/*
 * Tests FolderLoader, which fills a BrowserListing from S3 listing pages that an S3Client fetches
 * from a FaultServer replaying scripted replies in order. Each test builds a Loading fixture,
 * scripts the replies and calls load(). It then checks three things: the one log of model and
 * loader signals, the keys the listing holds, and the requests the server recorded. The cases
 * cover pages merged through continuation tokens, cancel() or destruction aborting the request in
 * flight, a second load() taking over from the first, and failures that keep what was shown but
 * still end with finished.
 */
#include "app/browser/BrowserListing.h"
#include "app/browser/FolderLoader.h"
#include "core/errors/StorageError.h"
#include "core/http/HttpSession.h"
#include "core/s3/S3Client.h"
#include "tests/support/FaultServer.h"

#include <QTest>
#include <QUrlQuery>

using namespace brisquel;
using namespace brisquel::test;
using Reply = FaultServer::Reply;

// Lets QList<Reply> serve as a data column, which anErrorKeepsWhatWasLoaded_data needs for its
// scripted replies.
Q_DECLARE_METATYPE(FaultServer::Reply)

namespace {

// One listing page holding these keys (a key ending in "/" is a folder), and the token of the
// next page when there is one.
Reply page(const QStringList &keys, const std::optional<QByteArray> &next = std::nullopt)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ListBucketResult "
                     "xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Name>bkt</Name>";
    // A page with a next token marks itself truncated, and the loader is expected to send that
    // token back as continuation-token on its next request, as the tokens list in
    // pagesAreMergedInListingOrder checks.
    xml += next ? "<IsTruncated>true</IsTruncated><NextContinuationToken>" + *next + "</NextContinuationToken>"
                : QByteArray("<IsTruncated>false</IsTruncated>");
    for (const QString &key : keys) {
        // Keys ending in "/" go under CommonPrefixes and all others under Contents with size 1, so
        // one page can mix folders and files; keys are pasted in unescaped, so callers pass only
        // plain names.
        xml += key.endsWith(QLatin1Char('/')) ? "<CommonPrefixes><Prefix>" + key.toUtf8() + "</Prefix></CommonPrefixes>"
                                              : "<Contents><Key>" + key.toUtf8() + "</Key><Size>1</Size></Contents>";
    }
    return Reply::xml(200, xml + "</ListBucketResult>");
}

Reply silent()
{
    Reply reply;
    // The server holds this request open without answering, which keeps a load in flight so a test
    // can cancel it, destroy its loader or start a newer load.
    reply.mode = Reply::Mode::noAnswer;
    return reply;
}

RemoteItem file(const QString &key)
{
    // Seeds the listing before a load; keys() reads back only the key.
    return RemoteItem{key, false, 1, {}, {}, {}};
}

ConnectionConfig configFor(const QUrl &endpoint)
{
    ConnectionConfig config;
    config.endpoint = endpoint;
    config.region = QStringLiteral("eu-test-1");
    config.bucket = QStringLiteral("bkt");
    return config;
}

Credential credential()
{
    Credential c;
    c.accessKeyId = QStringLiteral("AKIDEXAMPLE");
    c.secretAccessKey = QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
    return c;
}

// A loader over a listing model, with a client of its own scripted server. Every signal the
// screen would see, of the model and of the loader, goes into one log in the order it came.
struct Loading {
    Loading()
    {
        // Connected in the constructor, so seeding with setItems() logs too; tests clear the log
        // after seeding.
        QObject::connect(&listing, &QAbstractItemModel::modelReset, [this] { log << QStringLiteral("reset"); });
        QObject::connect(&listing, &QAbstractItemModel::rowsInserted, [this] { log << QStringLiteral("rows"); });
        QObject::connect(&listing, &QAbstractItemModel::layoutChanged, [this] { log << QStringLiteral("layout"); });
        QObject::connect(loader.get(), &FolderLoader::failed, [this](const QString &message) {
            log << QStringLiteral("failed: ") + message;
            // Taken inside the end signal itself, so tests can check that the loader already
            // reports idle while failed or finished is being delivered.
            loadingWhenEnded = loader->isLoading();
        });
        QObject::connect(loader.get(), &FolderLoader::finished, [this] {
            log << QStringLiteral("finished");
            loadingWhenEnded = loader->isLoading();
        });
    }

    QStringList keys() const
    {
        QStringList shown;
        for (const RemoteItem &item : listing.items())
            shown << item.key;
        return shown;
    }

    // Member order matters: the client reads server.endpoint() and keeps a pointer to session, and
    // the loader takes listing by reference, so each must be built before the member that uses it.
    FaultServer server;
    HttpSession session;
    std::shared_ptr<S3Client> client = std::make_shared<S3Client>(configFor(server.endpoint()), credential(), &session);
    BrowserListing listing;
    // Held by pointer so cancelPublishesNothing can destroy the loader in the middle of a load.
    std::unique_ptr<FolderLoader> loader = std::make_unique<FolderLoader>(listing);
    QStringList log;
    std::optional<bool> loadingWhenEnded;
};

QUrlQuery queryOf(const FaultServer::Request &request)
{
    // Decodes the request target's query so tests can read prefix, delimiter, max-keys and
    // continuation-token.
    return QUrlQuery(QUrl::fromEncoded(request.target).query());
}

} // namespace

class FolderLoaderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pagesAreMergedInListingOrder_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("flat");

        QTest::newRow("a folder") << QStringLiteral("photos/") << false;
        QTest::newRow("the bucket root") << QString() << false;
        // A flat load lists everything beneath the prefix, so its requests must carry no delimiter
        // at all.
        QTest::newRow("a search: everything beneath, flat") << QStringLiteral("photos/") << true;
    }

    void pagesAreMergedInListingOrder()
    {
        QFETCH(QString, prefix);
        QFETCH(bool, flat);

        Loading l;
        // The seeded entry shows whether the old contents stay up until the first page arrives.
        l.listing.setItems({file(QStringLiteral("earlier.txt"))});
        l.log.clear();
        // Three pages chained by t2 and t3. The expected final keys keep arrival order (2024/,
        // b.jpg, a.jpg, c.jpg), because items() reports that order; the sorting shows up only as
        // the layout signal.
        l.server.script({page({prefix + QStringLiteral("2024/"), prefix + QStringLiteral("b.jpg")}, "t2"),
                         page({prefix + QStringLiteral("a.jpg")}, "t3"), page({prefix + QStringLiteral("c.jpg")})});
        l.loader->load(l.client, prefix, flat);
        QVERIFY(l.loader->isLoading());
        QCOMPARE(l.keys(), QStringList{QStringLiteral("earlier.txt")}); // until the first page comes

        // QTRY_COMPARE runs the event loop until all four signals have arrived or its timeout
        // fails the test.
        QTRY_COMPARE(l.log.size(), 4);
        // The first page replaces the entries, the later ones add to them: one sorts in among
        // the entries shown, the other after them.
        QCOMPARE(l.log, (QStringList{"reset", "layout", "rows", "finished"}));
        QCOMPARE(l.keys(), (QStringList{prefix + "2024/", prefix + "b.jpg", prefix + "a.jpg", prefix + "c.jpg"}));
        QCOMPARE(l.loadingWhenEnded, std::optional(false));
        QVERIFY(!l.loader->isLoading());

        const QList<FaultServer::Request> sent = l.server.requests();
        QCOMPARE(sent.size(), 3);
        // The first request carries no token, so its continuation-token value reads as an empty
        // QString; the second and third send t2 and t3.
        const QStringList tokens{QString(), QStringLiteral("t2"), QStringLiteral("t3")};
        for (qsizetype i = 0; i < sent.size(); ++i) {
            const QUrlQuery query = queryOf(sent[i]);
            QCOMPARE(query.queryItemValue(QStringLiteral("prefix"), QUrl::FullyDecoded), prefix);
            QCOMPARE(query.hasQueryItem(QStringLiteral("delimiter")), !flat);
            if (!flat)
                QCOMPARE(query.queryItemValue(QStringLiteral("delimiter"), QUrl::FullyDecoded), QStringLiteral("/"));
            // Every page asks for FolderLoader::pageSize keys.
            QCOMPARE(query.queryItemValue(QStringLiteral("max-keys")), QString::number(FolderLoader::pageSize));
            QCOMPARE(query.queryItemValue(QStringLiteral("continuation-token")), tokens[i]);
        }
    }

    void cancelPublishesNothing_data()
    {
        QTest::addColumn<int>("pagesBefore");
        QTest::addColumn<bool>("destroy");

        QTest::newRow("cancel() during the first page") << 0 << false;
        QTest::newRow("cancel() during a later page") << 1 << false;
        QTest::newRow("destroyed during the first page") << 0 << true;
        QTest::newRow("destroyed during a later page") << 1 << true;
    }

    void cancelPublishesNothing()
    {
        QFETCH(int, pagesBefore);
        QFETCH(bool, destroy);

        Loading l;
        l.listing.setItems({file(QStringLiteral("earlier.txt"))});
        // With one page before, the first page lands and the second request hangs; otherwise the
        // very first request hangs.
        if (pagesBefore > 0)
            l.server.script({page({QStringLiteral("a.txt")}, "t2"), silent()});
        else
            l.server.script({silent()});
        l.loader->load(l.client, QString(), false);
        // Waits until the hanging request has reached the server, so the abort below hits a
        // request that is really in flight.
        QTRY_COMPARE(l.server.requests().size(), pagesBefore + 1);
        const QStringList shown = l.keys();
        // Once a page has landed, it has replaced the seeded entry with a.txt.
        QCOMPARE(shown, pagesBefore > 0 ? QStringList{"a.txt"} : QStringList{"earlier.txt"});
        l.log.clear();

        if (destroy) {
            // Destroying the loader must abort the request just as cancel() does.
            l.loader.reset();
        } else {
            l.loader->cancel();
            QVERIFY(!l.loader->isLoading());
        }
        // The request in flight is aborted at once, and nothing of it reaches the screen.
        QTRY_VERIFY(l.server.requests().last().clientClosedEarly);
        // Gives any late reply or signal 100 ms to surface before the test asserts that nothing
        // came.
        QTest::qWait(100);
        QCOMPARE(l.log, QStringList());
        QCOMPARE(l.keys(), shown);
        // The count stays the same, so no further page was requested after the abort.
        QCOMPARE(l.server.requests().size(), pagesBefore + 1);
    }

    void aNewerLoadTakesOver()
    {
        Loading l;
        // The replies are used in order: the old listing's first page, its second page held open,
        // then the new listing's only page.
        l.server.script({page({QStringLiteral("old/a.txt")}, "t2"), silent(), page({QStringLiteral("new/b.txt")})});
        l.loader->load(l.client, QStringLiteral("old/"), false);
        QTRY_COMPARE(l.server.requests().size(), 2);
        QCOMPARE(l.keys(), QStringList{"old/a.txt"});
        l.log.clear();

        l.loader->load(l.client, QStringLiteral("new/"), false);
        QVERIFY(l.loader->isLoading());
        QCOMPARE(l.keys(), QStringList{"old/a.txt"}); // until the new listing's first page
        // Request 1 is the old listing's held page; the new load() must close it.
        QTRY_VERIFY(l.server.requests()[1].clientClosedEarly);

        // The aborted old listing reports no failure, so only the new listing's reset and finished
        // appear.
        QTRY_COMPARE(l.log, (QStringList{"reset", "finished"}));
        QCOMPARE(l.keys(), QStringList{"new/b.txt"});
        QCOMPARE(queryOf(l.server.requests().last()).queryItemValue(QStringLiteral("prefix"), QUrl::FullyDecoded),
                 QStringLiteral("new/"));
        QTest::qWait(100);
        QCOMPARE(l.log.size(), 2); // the old listing stays silent
    }

    void anErrorKeepsWhatWasLoaded_data()
    {
        QTest::addColumn<QList<Reply>>("replies");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("log");

        // The failure message reads "Code (status): Message" from the error reply, and finished
        // still follows failed.
        QTest::newRow("a later page fails")
            << QList<Reply>{page({QStringLiteral("a.txt"), QStringLiteral("b.txt")}, "t2"),
                            Reply::error(400, "InvalidArgument", "The marker is not valid.")}
            << QStringList{"a.txt", "b.txt"}
            << QStringList{"reset", "failed: InvalidArgument (400): The marker is not valid.", "finished"};
        // A 404 NoSuchBucket reply is reported with StorageError::noSuchBucket()'s description
        // rather than the server's own message.
        QTest::newRow("the first page fails: the entries shown before stay")
            << QList<Reply>{Reply::error(404, "NoSuchBucket", "The specified bucket does not exist.")}
            << QStringList{"earlier.txt"}
            << QStringList{"failed: " + StorageError::noSuchBucket().errorDescription(), "finished"};
    }

    void anErrorKeepsWhatWasLoaded()
    {
        QFETCH(QList<Reply>, replies);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, log);

        Loading l;
        l.listing.setItems({file(QStringLiteral("earlier.txt"))});
        l.log.clear();
        l.server.script(replies);
        l.loader->load(l.client, QString(), false);
        QTRY_COMPARE(l.log, log);
        QCOMPARE(l.keys(), kept);
        QCOMPARE(l.loadingWhenEnded, std::optional(false));
        // One request per scripted reply: a failed page is not retried.
        QCOMPARE(l.server.requests().size(), replies.size());
    }
};

QTEST_GUILESS_MAIN(FolderLoaderTest)
#include "tst_folderloader.moc"
