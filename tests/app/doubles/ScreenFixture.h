#pragma once

#include "tests/app/doubles/TestModelParts.h"
#include "tests/support/FaultServer.h"

#include <QTemporaryDir>
#include <QUrl>

namespace brisquel::test {

// The model stores of TestModelParts, and what the screen tests add to them: connections
// saved through the model, files to drop, servers that never answer.
class ScreenFixture : public TestModelParts {
public:
    // A loopback address where nothing listens: requests to it fail at once.
    static const QUrl unreachable;

    // A connection saved through the model, with the named test secret as its secret key.
    static ConnectionConfig addConnection(AppModel &model, const QString &name, const QUrl &endpoint,
                                          const char *secretName = "screen-credential");

    // Whether the keychain has let go of the connection's credential. A lookup that crosses the
    // removal half done fails, which counts as not yet.
    static bool credentialRemoved(const AppModel &model, const QUuid &id);

    // Writes content to a new file in dir and returns its path.
    static QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content);

    // A server that reads every request and never answers: checks and uploads stay under way.
    static void answerNothing(FaultServer &server);
};

} // namespace brisquel::test
