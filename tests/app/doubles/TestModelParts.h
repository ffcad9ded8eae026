#pragma once

#include "app/model/AppModel.h"
#include "core/http/HttpSession.h"
#include "tests/app/doubles/InMemoryFileProviderService.h"
#include "tests/app/doubles/ManualClock.h"

#include <QTemporaryDir>
#include <memory>

namespace brisquel::test {

// Everything an AppModel is built from, kept in a temporary folder: the settings suite, the
// standard store and the container, the real keychain, an in-memory file-provider service.
// Several models built from one TestModelParts share the stores, as successive launches do.
class TestModelParts {
public:
    // Stores in a new temporary folder, or in dir when given (a child process opening its parent's).
    explicit TestModelParts(HttpSession *network = nullptr, const QString &dir = QString());

    const QString &path() const { return m_path; }
    QString suiteFile() const { return m_path + "/suite.ini"; }
    QString preferencesFile() const { return m_path + "/preferences.ini"; }
    QString containerDir() const { return m_path + "/container"; }

    SharedState sharedState() const; // another view of the model's suite
    AppModel::Parts parts() const;
    std::unique_ptr<AppModel> model() const { return std::make_unique<AppModel>(parts()); }

    const std::shared_ptr<InMemoryFileProviderService> service = std::make_shared<InMemoryFileProviderService>();
    const std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();

private:
    std::unique_ptr<QTemporaryDir> m_temporary; // only when no folder was given
    QString m_path;
    HttpSession *m_network;
};

} // namespace brisquel::test
