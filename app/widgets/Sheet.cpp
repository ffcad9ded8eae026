#include "app/widgets/Sheet.h"

#include <QVBoxLayout>

namespace brisquel {

Sheet::Sheet(QWidget *content, const QString &title, QSize minimumSize, QWidget *parent)
    : QDialog(parent), m_content(content)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    setMinimumSize(minimumSize);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

} // namespace brisquel
