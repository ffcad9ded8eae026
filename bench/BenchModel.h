#pragma once

#include "app/model/AppModel.h"
#include "bench/BenchTarget.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <memory>

namespace brisquel {

// The application model as the app builds it (keychain, domains, network), with its settings
// in a temporary directory and one connection, selected, to the benchmark's bucket. Needs a
// Secret Service on the session bus, as the app does.
class BenchModel {
public:
    // Throws what adding the connection throws.
    static QCoro::Task<std::unique_ptr<BenchModel>> open(BenchTarget target);

    AppModel &model() { return *m_model; }
    const QUuid &connectionID() const { return m_connectionID; }

private:
    BenchModel();

    QTemporaryDir m_directory;
    std::unique_ptr<AppModel> m_model;
    QUuid m_connectionID;
};

} // namespace brisquel
