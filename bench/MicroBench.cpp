#include "bench/MicroBench.h"

#include "core/http/HttpRequest.h"
#include "core/records/Credential.h"
#include "core/s3/S3XML.h"
#include "core/s3/SigV4.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QUrl>
#include <stdexcept>

namespace brisquel::MicroBench {

namespace {

constexpr qint64 runFor = 1000; // milliseconds per figure
constexpr int entriesPerPage = 1000;

// Calls work until runFor has passed; returns calls per second.
template <typename Work> double rate(Work work)
{
    QElapsedTimer timer;
    timer.start();
    qint64 calls = 0;
    do {
        work();
        ++calls;
    } while (timer.elapsed() < runFor);
    return calls * 1e9 / timer.nsecsElapsed();
}

// A page as the local server writes it: one Contents element per key, no folders.
QByteArray listingPage()
{
    QByteArray body = "<?xml version='1.0' encoding='UTF-8'?>\n"
                      "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Name>bench-list</Name>"
                      "<Prefix/><NextContinuationToken>SU1HXzEwMDAwLmpwZw==</NextContinuationToken>"
                      "<KeyCount>1000</KeyCount><MaxKeys>1000</MaxKeys><IsTruncated>true</IsTruncated>";
    for (int n = 1; n <= entriesPerPage; ++n) {
        body += "<Contents><Key>IMG_" + QByteArray::number(n)
            + ".jpg</Key>"
              "<LastModified>2026-12-12T21:29:01.000Z</LastModified>"
              "<ETag>\"d41d8cd98f00b204e9800998ecf8427e\"</ETag>"
              "<Size>"
            + QByteArray::number(n * 7919) + "</Size><StorageClass>STANDARD</StorageClass></Contents>";
    }
    return body + "</ListBucketResult>";
}

} // namespace

Figure signaturesPerSecond()
{
    const Credential credential(QStringLiteral("AKIDEXAMPLE"),
                                QStringLiteral("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"));
    const QUrl url = QUrl::fromEncoded("http://127.0.0.1:8080/bench-list?continuation-token=SU1HXzEwMDAwLmpwZw%3D%3D"
                                       "&delimiter=%2F&list-type=2&max-keys=1000&prefix=photos%2F2024%2F");
    const QByteArray &payloadHash = SigV4::emptyPayloadHash();
    const double perSecond = rate([&] {
        HttpRequest request{"GET", url, {{"x-amz-content-sha256", payloadHash}}};
        SigV4::sign(request, payloadHash, credential, QStringLiteral("us-east-1"), QStringLiteral("s3"),
                    QDateTime::currentDateTimeUtc());
    });
    return {QStringLiteral("signatures"), perSecond, QStringLiteral("per s")};
}

QList<Figure> listingPagesParsed()
{
    const QByteArray body = listingPage();
    qsizetype entries = 0;
    const double pagesPerSecond = rate([&] { entries = S3XML::listObjects(body).items.size(); });
    if (entries != entriesPerPage)
        throw std::runtime_error("the listing page did not read back as 1,000 entries");
    return {{QStringLiteral("listing pages parsed"), pagesPerSecond, QStringLiteral("per s")},
            {QStringLiteral("listing XML parsed"), pagesPerSecond * body.size() / 1e6, QStringLiteral("MB/s")}};
}

} // namespace brisquel::MicroBench
