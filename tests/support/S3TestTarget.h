#pragma once

#include "core/records/ConnectionConfig.h"
#include "core/records/Credential.h"

#include <QString>
#include <optional>

namespace brisquel::test {

// Where one s3 test works: a connection and its keys, and the prefix every key it writes starts
// with. On the local test server each target has a new, empty bucket and no prefix; on an
// external service (BRISQUEL_TEST_*) all targets share BRISQUEL_TEST_BUCKET and each gets a
// prefix of its own.
struct S3TestTarget {
    ConnectionConfig config;
    Credential credential;
    QString keyPrefix;
};

// A new target per call. When there is no usable service it records a test failure that says
// why (never a skip) and returns nothing; the caller then returns.
std::optional<S3TestTarget> freshS3TestTarget();

} // namespace brisquel::test
