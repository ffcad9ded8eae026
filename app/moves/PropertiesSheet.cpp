/*
 * Shows what the service returns about one object in a dialog. The dialog's stacked widget holds a
 * spinner, the form of values and an error label, in that order, and opens on the spinner. load
 * fetches the properties through the client, then calls setProperties to switch to the form or
 * showFailure to switch to the error label. Those switches use fixed indices, so they depend on
 * the order in which the constructor adds the pages. The key is filled in from the item at once,
 * so it is set before any fetch succeeds.
 */
#include "app/moves/PropertiesSheet.h"

#include "app/format/DisplayFormat.h"
#include "app/format/ErrorText.h"
#include "app/format/ItemPresentation.h"
#include "app/widgets/BusySpinner.h"
#include "core/s3/S3Client.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace brisquel {

namespace {

// Zero gives "0 bytes" and one gives "1 byte". Counts below 1000 show only the exact number.
// Larger ones add DisplayFormat's short form in parentheses after the exact locale-formatted
// count.
QString exactSize(qint64 bytes)
{
    const QLocale locale;
    const QString exact = bytes == 1 ? QStringLiteral("1 byte") : locale.toString(bytes) + QStringLiteral(" bytes");
    if (bytes < 1000)
        return exact;
    return exact + QStringLiteral(" (") + DisplayFormat::byteCount(bytes, locale) + QLatin1Char(')');
}

// Each pair becomes "name: value" on its own line, in the order given; an empty list reads "None".
QString metadataText(const QList<std::pair<QString, QString>> &metadata)
{
    if (metadata.isEmpty())
        return QStringLiteral("None");
    QStringList lines;
    for (const auto &[name, value] : metadata)
        lines.append(name + QStringLiteral(": ") + value);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// The pages, form and error label are created without a parent and get one when they are added to
// layouts below.
PropertiesSheet::PropertiesSheet(const RemoteItem &item, QWidget *parent)
    : QDialog(parent), m_item(item), m_pages(new QStackedWidget), m_form(new QFormLayout), m_error(new QLabel)
{
    setObjectName(QStringLiteral("propertiesSheet"));
    const QString name = ItemPresentation::displayName(item.name());
    setWindowTitle(name + QStringLiteral(" Properties"));
    setMinimumWidth(420);

    auto *title = new QLabel(name);
    // Plain text, so a name with markup-like characters is shown literally rather than parsed.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);

    auto *loading = new QWidget;
    auto *spinner = new BusySpinner(loading);
    spinner->setFixedSize(24, 24);
    spinner->setAccessibleName(QStringLiteral("Loading"));
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);

    auto *values = new QWidget;
    m_form->setContentsMargins(0, 0, 0, 0);
    m_form->setLabelAlignment(Qt::AlignRight);
    values->setLayout(m_form);
    // addValue writes into m_form, which the initializer list has already created; rows appear in
    // call order.
    m_key = addValue(QStringLiteral("Key"), "propertyKey");
    m_size = addValue(QStringLiteral("Size"), "propertySize");
    m_modified = addValue(QStringLiteral("Modified"), "propertyModified");
    m_etag = addValue(QStringLiteral("ETag"), "propertyETag");
    m_contentType = addValue(QStringLiteral("Content-Type"), "propertyContentType");
    m_storageClass = addValue(QStringLiteral("Storage class"), "propertyStorageClass");
    m_metadata = addValue(QStringLiteral("Metadata"), "propertyMetadata");
    // Shown at once from the listed item; setProperties later overwrites it with the key the
    // service returns.
    m_key->setText(item.key);

    m_error->setObjectName(QStringLiteral("propertiesError"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignCenter);

    // Added first, the spinner is the current page; the values page is index 1 and the error page
    // index 2.
    m_pages->addWidget(loading);
    m_pages->addWidget(values);
    m_pages->addWidget(m_error);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("closeProperties"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Esc closes as in every dialog; Ctrl+W as in a window.
    auto *close = new QShortcut(QKeySequence::Close, this);
    // QKeySequence::Close is the platform's standard close shortcut; Escape is already handled by
    // QDialog.
    connect(close, &QShortcut::activated, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(m_pages, 1);
    layout->addWidget(buttons);
}

// The label text is also the value's accessible name; the row caption gets a trailing colon.
QLabel *PropertiesSheet::addValue(const QString &label, const char *objectName)
{
    auto *value = new QLabel;
    value->setObjectName(QLatin1String(objectName));
    value->setTextFormat(Qt::PlainText);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    value->setWordWrap(true);
    value->setAccessibleName(label);
    m_form->addRow(label + QLatin1Char(':'), value);
    return value;
}

QCoro::Task<void> PropertiesSheet::load(std::shared_ptr<S3Client> client)
{
    // The dialog can be closed and deleted while the request is pending. The QPointer then reads
    // null, and the check after the await stops before any member is touched.
    const QPointer<PropertiesSheet> self(this);
    // Copied into the coroutine frame before the first suspension.
    const QString key = m_item.key;
    std::optional<ObjectProperties> properties;
    QString failure;
    // Any std::exception from the request becomes userMessage text; an empty optional afterwards
    // means the fetch failed.
    try {
        properties = co_await client->properties(key);
    } catch (const std::exception &error) {
        failure = userMessage(error);
    }
    if (!self)
        co_return;
    if (properties)
        setProperties(*properties);
    else
        showFailure(failure);
}

void PropertiesSheet::setProperties(const ObjectProperties &properties)
{
    m_key->setText(properties.key);
    m_size->setText(exactSize(properties.size));
    // A missing modification time reads "Unknown"; otherwise it shows local time in the locale's
    // long format.
    m_modified->setText(properties.modified
                            ? QLocale().toString(properties.modified->toLocalTime(), QLocale::LongFormat)
                            : QStringLiteral("Unknown"));
    m_etag->setText(properties.etag);
    // An empty content type reads "None"; the ETag and storage class are shown exactly as given.
    m_contentType->setText(properties.contentType.isEmpty() ? QStringLiteral("None") : properties.contentType);
    m_storageClass->setText(properties.storageClass);
    m_metadata->setText(metadataText(properties.metadata));
    m_pages->setCurrentIndex(1);
}

void PropertiesSheet::showFailure(const QString &message)
{
    m_error->setText(QStringLiteral("Could not read the properties: ") + message);
    m_pages->setCurrentIndex(2);
}

} // namespace brisquel
