/*
 * Builds AppModel parts over one folder. Each call to parts makes fresh store objects on the same
 * files, along with the shared service and clock.
 */
#include "tests/app/doubles/TestModelParts.h"

namespace brisquel::test {

// m_temporary is declared before m_path, so it already exists when m_path reads its path.
TestModelParts::TestModelParts(HttpSession *network, const QString &dir)
    : m_temporary(dir.isEmpty() ? std::make_unique<QTemporaryDir>() : nullptr),
      m_path(m_temporary ? m_temporary->path() : dir), m_network(network)
{
}

SharedState TestModelParts::sharedState() const
{
    return SharedState(AppModel::suiteName, containerDir(), suiteFile());
}

AppModel::Parts TestModelParts::parts() const
{
    AppModel::Parts parts;
    parts.shared = std::make_unique<SharedState>(sharedState());
    parts.credentials = std::make_unique<CredentialStore>();
    parts.preferences = std::make_unique<QSettings>(preferencesFile(), QSettings::IniFormat);
    parts.network = m_network;
    parts.domains = std::make_unique<DomainManager>(
        DomainManager::Platform{service, [](const QString &) {}, [] { return true; }, clock});
    return parts;
}

} // namespace brisquel::test
