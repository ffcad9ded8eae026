#pragma once

#include "core/records/ConnectionConfig.h"
#include "core/records/Credential.h"

#include <QString>

namespace brisquel {

// The service and key pair a benchmark run talks to, as bench/run hands them over in the
// environment (BRISQUEL_BENCH_ENDPOINT, _REGION, _ACCESS_KEY, _SECRET_KEY), and one bucket.
struct BenchTarget {
    ConnectionConfig config;
    Credential credential;

    // Throws std::runtime_error naming the first missing variable.
    static BenchTarget fromEnvironment(const QString &bucket);
};

} // namespace brisquel
