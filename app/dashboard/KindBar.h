#pragma once

#include "app/dashboard/UsageTally.h"

#include <QWidget>

class QLabel;

namespace brisquel {

class CapsuleBar;
class ElidedLabel;

// One row of the dashboard's "By type" chart: the kind label, a capsule as long as the kind's
// share of the bucket's bytes, and the kind's bytes. Its parts are named "kindLabel",
// "kindCapsule" and "kindBytes".
class KindBar : public QWidget {
    Q_OBJECT
public:
    explicit KindBar(const KindTotal &total, QWidget *parent = nullptr);

    const KindTotal &total() const { return m_total; }
    // The bytes the share is taken of: the scan's running total.
    void setBucketBytes(qint64 bytes);

private:
    KindTotal m_total;
    CapsuleBar *m_capsule;
};

} // namespace brisquel
