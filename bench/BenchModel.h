#pragma once

#include "app/model/AppModel.h"
#include "bench/BenchTarget.h"

#include <QTemporaryDir>
#include <memory>

namespace brisquel {

// The application model as the app builds it (keychain, domains, network), with its settings
// in a temporary directory and one connection, selected, to the benchmark's bucket. Needs a
// Secret Service on the session bus, as the app does.
class BenchModel {
public:
    explicit BenchModel(const BenchTarget &target); // throws what adding the connection throws

    AppModel &model() { return *m_model; }
    const QUuid &connectionID() const { return m_connectionID; }

private:
    QTemporaryDir m_directory;
    std::unique_ptr<AppModel> m_model;
    QUuid m_connectionID;
};

} // namespace brisquel
