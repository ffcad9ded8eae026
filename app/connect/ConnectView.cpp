#include "app/connect/ConnectView.h"

#include "app/format/ErrorText.h"
#include "app/model/AppModel.h"
#include "app/widgets/BusySpinner.h"
#include "app/widgets/ErrorLabel.h"
#include "app/widgets/TextStyle.h"
#include "core/s3/S3Client.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace brisquel {

namespace {

QString jurisdictionLabel(const QString &prefix)
{
    if (prefix.isEmpty())
        return QStringLiteral("Default");
    if (prefix == QLatin1String("eu."))
        return QStringLiteral("EU");
    if (prefix == QLatin1String("fedramp."))
        return QStringLiteral("FedRAMP");
    return prefix;
}

} // namespace

ConnectView::ConnectView(AppModel &model, std::function<void()> onDone, QWidget *parent)
    : QWidget(parent), m_model(model), m_onDone(std::move(onDone))
{
    setObjectName(QStringLiteral("connectView"));
    setWindowTitle(QStringLiteral("Connect a bucket"));
    setMinimumHeight(420);

    auto *title = new QLabel(QStringLiteral("Connect a bucket"), this);
    title->setObjectName(QStringLiteral("title"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setBold(true);
    title->setFont(titleFont);

    auto *storageBox = new QGroupBox(QStringLiteral("Storage"), this);
    m_storage = new QFormLayout(storageBox);
    m_storage->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_provider = new QComboBox(storageBox);
    m_provider->setObjectName(QStringLiteral("provider"));
    for (const ProviderPreset preset : ProviderPreset::allCases())
        m_provider->addItem(preset.displayName(), preset.rawValue());
    m_storage->addRow(QStringLiteral("Provider"), m_provider);
    m_accountId = addField(m_storage, QStringLiteral("Account ID"), "accountId");
    m_jurisdiction = new QComboBox(storageBox);
    m_jurisdiction->setObjectName(QStringLiteral("jurisdiction"));
    // Only Cloudflare R2 has jurisdictions; the choice stays when another provider is tried.
    for (const QString &prefix : ProviderPreset(ProviderPreset::cloudflareR2).jurisdictions())
        m_jurisdiction->addItem(jurisdictionLabel(prefix), prefix);
    m_storage->addRow(QStringLiteral("Jurisdiction"), m_jurisdiction);
    m_namespace = addField(m_storage, QStringLiteral("Namespace"), "namespace");
    m_endpoint = addField(m_storage, QStringLiteral("Endpoint URL"), "endpoint");
    m_endpoint->setPlaceholderText(ProviderPreset::exampleEndpoint());
    m_region = addField(m_storage, QStringLiteral("Region"), "region");
    m_bucket = addField(m_storage, QStringLiteral("Bucket"), "bucket");

    m_docsLink = new QLabel(this);
    m_docsLink->setObjectName(QStringLiteral("docsLink"));
    m_docsLink->setTextFormat(Qt::RichText);
    m_docsLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    TextStyle::apply(m_docsLink, TextStyle::caption);
    connect(m_docsLink, &QLabel::linkActivated, this,
            [](const QString &link) { QDesktopServices::openUrl(QUrl(link)); });

    auto *keysBox = new QGroupBox(QStringLiteral("Keys"), this);
    auto *keys = new QFormLayout(keysBox);
    keys->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_accessKey = addField(keys, QStringLiteral("Access Key ID"), "accessKey");
    m_secretKey = addField(keys, QStringLiteral("Secret Access Key"), "secretKey");
    m_secretKey->setEchoMode(QLineEdit::Password);
    m_secretKey->setInputMethodHints(m_secretKey->inputMethodHints() | Qt::ImhHiddenText | Qt::ImhSensitiveData);
    m_name = addField(keys, QStringLiteral("Name (optional)"), "name");

    m_error = newErrorLabel(this);
    m_error->setObjectName(QStringLiteral("error"));
    m_error->hide();

    m_connect = new QPushButton(QStringLiteral("Connect"), this);
    m_connect->setObjectName(QStringLiteral("connect"));
    m_connect->setDefault(true);
    m_connect->setAutoDefault(true);
    connect(m_connect, &QPushButton::clicked, this, &ConnectView::connectBucket);
    m_spinner = new BusySpinner(this);
    m_spinner->setObjectName(QStringLiteral("spinner"));
    QSizePolicy keepPlace = m_spinner->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_spinner->setSizePolicy(keepPlace);
    m_spinner->hide();

    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_connect);
    buttonRow->addSpacing(6);
    buttonRow->addWidget(m_spinner);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    layout->addWidget(title);
    layout->addWidget(storageBox);
    layout->addWidget(m_docsLink);
    layout->addSpacing(4);
    layout->addWidget(keysBox);
    layout->addWidget(m_error);
    layout->addStretch(1);
    layout->addLayout(buttonRow);

    connect(m_provider, &QComboBox::currentIndexChanged, this, &ConnectView::presetChanged);
    for (QLineEdit *required : {m_bucket, m_accessKey, m_secretKey})
        connect(required, &QLineEdit::textChanged, this, &ConnectView::updateConnectButton);
    connect(m_bucket, &QLineEdit::textChanged, this, &ConnectView::updateNamePlaceholder);

    presetChanged();
    updateNamePlaceholder();
    updateConnectButton();
}

ConnectView::~ConnectView()
{
    // A check still under way ends here; its result is dropped.
    m_closing = true;
    m_cancel.cancel();
}

QLineEdit *ConnectView::addField(QFormLayout *form, const QString &label, const char *objectName)
{
    auto *field = new QLineEdit(form->parentWidget());
    field->setObjectName(QLatin1String(objectName));
    field->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    form->addRow(label, field);
    return field;
}

ConnectForm ConnectView::form() const
{
    ConnectForm form;
    form.preset = ProviderPreset::fromRawValue(m_provider->currentData().toString()).value_or(ProviderPreset::custom);
    form.name = m_name->text();
    form.accountId = m_accountId->text();
    form.region = m_region->text();
    form.namespace_ = m_namespace->text();
    form.endpoint = m_endpoint->text();
    form.jurisdiction = m_jurisdiction->currentData().toString();
    form.bucket = m_bucket->text();
    form.accessKey = m_accessKey->text();
    form.secretKey = m_secretKey->text();
    return form;
}

QString ConnectView::errorText() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

void ConnectView::presetChanged()
{
    const ProviderPreset preset = form().preset;
    m_region->clear();
    m_region->setPlaceholderText(preset.defaultRegion());

    m_storage->setRowVisible(m_accountId, preset.needsAccountId());
    m_storage->setRowVisible(m_jurisdiction, !preset.jurisdictions().isEmpty());
    m_storage->setRowVisible(m_namespace, preset.needsNamespace());
    m_storage->setRowVisible(m_endpoint, preset.needsEndpoint());
    m_storage->setRowVisible(m_region, preset.needsRegion());

    m_docsLink->setText(
        QStringLiteral("<a href=\"%1\">%2</a>")
            .arg(preset.docsURL().toString(QUrl::FullyEncoded).toHtmlEscaped(),
                 (QStringLiteral("How to create an access key for ") + preset.displayName()).toHtmlEscaped()));
    m_docsLink->setToolTip(preset.docsURL().toString());
}

void ConnectView::updateNamePlaceholder()
{
    m_name->setPlaceholderText(m_bucket->text().isEmpty() ? QStringLiteral("My bucket") : m_bucket->text());
}

void ConnectView::updateConnectButton()
{
    m_connect->setEnabled(!m_checking && form().isComplete());
}

void ConnectView::setError(const QString &error)
{
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
}

void ConnectView::connectBucket()
{
    if (m_checking || !form().isComplete())
        return;
    m_checking = true;
    setError({});
    m_connect->setText(QStringLiteral("Checking connection"));
    m_spinner->show();
    updateConnectButton();
    Q_EMIT checkingChanged(true);
    m_cancel = CancelToken();
    runConnect(this, &m_model, form(), m_cancel);
}

QCoro::Task<void> ConnectView::runConnect(QPointer<ConnectView> view, AppModel *model, ConnectForm form,
                                          CancelToken cancel)
{
    QString error;
    try {
        const ConnectionConfig config = form.connection(QUuid::createUuid(), QDateTime::currentDateTimeUtc());
        config.validate();
        const Credential credential = form.credential();
        {
            // Proves the keys with a client of its own; the model builds its own once the
            // connection is saved.
            S3Client probe(config, credential, model->network());
            co_await probe.probe(cancel);
        }
        if (!view || view->m_closing)
            co_return;
        co_await model->addConnection(config, credential);
        const bool added = std::any_of(model->connections().cbegin(), model->connections().cend(),
                                       [&](const ConnectionConfig &c) { return c.id == config.id; });
        // Adding may have replaced this form already (the first-run screen goes away).
        if (!view || view->m_closing)
            co_return;
        const std::function<void()> onDone = view->m_onDone;
        view->finishConnect({});
        if (added && onDone)
            onDone();
        co_return;
    } catch (const std::exception &failure) {
        error = userMessage(failure);
    }
    if (view && !view->m_closing)
        view->finishConnect(error);
}

void ConnectView::finishConnect(const QString &error)
{
    setError(error);
    m_checking = false;
    m_connect->setText(QStringLiteral("Connect"));
    m_spinner->hide();
    updateConnectButton();
    Q_EMIT checkingChanged(false);
}

} // namespace brisquel
