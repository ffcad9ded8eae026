#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace brisquel::test {

// Where the s3 tests find their service: the local test server (its settings file, written by
// tests/support/s3server when it is ready) or an external one named by BRISQUEL_TEST_* variables.
struct S3TestSettings {
    QUrl endpoint;
    QString region;
    QString accessKey;
    QString secretKey;
    // External service: the bucket the tests share, each under a key prefix of its own.
    QString bucket;
    // Local server: Swift's own login URL, through which the tests create their buckets.
    QUrl swiftAuthUrl;
    // Local server: the folder of its files, where keys can be put straight into its databases.
    QString serverDirectory;

    bool isExternal() const { return swiftAuthUrl.isEmpty(); }

    // Fills *error with what is missing and returns nothing when neither source is usable.
    static std::optional<S3TestSettings> load(QString *error);
};

} // namespace brisquel::test
