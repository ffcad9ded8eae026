/*
 * Builds a full AppModel whose settings files all live in a temporary directory, then adds one
 * connection asynchronously. m_directory is declared before m_model, so the model is destroyed
 * before the directory and its files are removed.
 */
#include "bench/BenchModel.h"

#include <stdexcept>

namespace brisquel {

BenchModel::BenchModel()
{
    // Without the temporary directory there would be nowhere to put the settings files, so
    // construction stops.
    if (!m_directory.isValid())
        throw std::runtime_error("cannot create a directory for the model's settings");
    AppModel::Parts parts;
    // Suite, container and preferences all live inside the temporary directory and are deleted
    // with it, not in the user's real settings.
    parts.shared = std::make_unique<SharedState>(AppModel::suiteName, m_directory.filePath(QStringLiteral("container")),
                                                 m_directory.filePath(QStringLiteral("suite.ini")));
    parts.credentials = std::make_unique<CredentialStore>();
    parts.preferences =
        std::make_unique<QSettings>(m_directory.filePath(QStringLiteral("preferences.ini")), QSettings::IniFormat);
    parts.domains = std::make_unique<DomainManager>(DomainManager::desktopPlatform());
    m_model = std::make_unique<AppModel>(std::move(parts));
}

QCoro::Task<std::unique_ptr<BenchModel>> BenchModel::open(BenchTarget target)
{
    // Built with new because the constructor is private to the class.
    std::unique_ptr<BenchModel> bench(new BenchModel);
    // If adding the connection throws, bench is destroyed on the way out and its temporary
    // directory is removed.
    co_await bench->m_model->addConnection(target.config, target.credential);
    // Recorded only after the connection was added.
    bench->m_connectionID = target.config.id;
    co_return std::move(bench);
}

} // namespace brisquel
