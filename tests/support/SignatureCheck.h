#pragma once

#include "tests/support/FaultServer.h"

#include <QString>

namespace brisquel::test {

// Checks a recorded request the way an S3 server does: rebuilds the canonical request from
// what arrived on the wire and compares the signature in its Authorization header.
bool signatureMatches(const FaultServer::Request &request, const QString &secret, const QString &region);

} // namespace brisquel::test
