/*
 * Builds and drives the connection form. build lays out the storage and key fields, hides the rows
 * the chosen provider does not need, and wires edits to the Connect button's enabled state and to
 * clearing the error. connectBucket snapshots the form and starts runConnect, a static coroutine
 * that holds only a QPointer to the view. runConnect probes the keys, saves through the model,
 * then calls finishConnect to restore the idle buttons. m_checking blocks a second check while one
 * runs. m_closing and the cancel token stop a resumed coroutine from touching a view that is going
 * away or whose check was cancelled.
 */
#include "app/connect/ConnectView.h"

#include "app/format/ErrorText.h"
#include "app/model/AppModel.h"
#include "app/widgets/BusySpinner.h"
#include "app/widgets/ErrorLabel.h"
#include "app/widgets/ExternalLink.h"
#include "app/widgets/SystemIcon.h"
#include "app/widgets/TextStyle.h"
#include "core/s3/S3Client.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace brisquel {

namespace {

// Maps a jurisdiction prefix to its combo label. The empty prefix is the default, and any prefix
// not matched here is shown as the raw prefix string.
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
    build();
}

ConnectView::ConnectView(AppModel &model, const ConnectionConfig &editing, std::function<void()> onDone,
                         QWidget *parent)
    : QWidget(parent), m_model(model), m_onDone(std::move(onDone)), m_editing(editing)
{
    // build runs first so every widget exists. showForm then fills the widgets from the saved
    // connection with a default-constructed Credential, so the key fields wait for loadKeys.
    build();
    showForm(ConnectForm::of(editing, Credential()));
    // Started without awaiting it. The coroutine holds the view through a QPointer, so it can end
    // quietly if the sheet is closed first.
    loadKeys(this, &m_model, editing.id);
}

void ConnectView::build()
{
    // Only the editing constructor sets m_editing, and it does so before build runs. The heading,
    // the drive row and the button text all follow it.
    const QString heading = m_editing ? QStringLiteral("Edit connection") : QStringLiteral("Connect a bucket");
    setObjectName(QStringLiteral("connectView"));
    setWindowTitle(heading);
    setMinimumHeight(420);

    auto *title = new QLabel(heading, this);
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
    // Each item carries the preset's raw value as its data. showForm and form() look presets up by
    // that data, never by index.
    for (const ProviderPreset preset : ProviderPreset::allCases())
        m_provider->addItem(preset.displayName(), preset.rawValue());
    m_storage->addRow(QStringLiteral("Provider"), m_provider);
    m_accountId = addField(m_storage, QStringLiteral("Account ID"), "accountId", true);
    m_jurisdiction = new QComboBox(storageBox);
    m_jurisdiction->setObjectName(QStringLiteral("jurisdiction"));
    // Only Cloudflare R2 has jurisdictions; the choice stays when another provider is tried.
    for (const QString &prefix : ProviderPreset(ProviderPreset::cloudflareR2).jurisdictions())
        m_jurisdiction->addItem(jurisdictionLabel(prefix), prefix);
    m_storage->addRow(QStringLiteral("Jurisdiction"), m_jurisdiction);
    m_namespace = addField(m_storage, QStringLiteral("Namespace"), "namespace", true);
    m_endpoint = addField(m_storage, QStringLiteral("Endpoint URL"), "endpoint", true);
    // The endpoint field starts with an example endpoint as a hint; presetChanged decides whether
    // its row is shown.
    m_endpoint->setPlaceholderText(ProviderPreset::exampleEndpoint());
    m_region = addField(m_storage, QStringLiteral("Region"), "region");
    m_bucket = addField(m_storage, QStringLiteral("Bucket"), "bucket", true);

    m_docsLink = new QLabel(this);
    m_docsLink->setObjectName(QStringLiteral("docsLink"));
    m_docsLink->setTextFormat(Qt::RichText);
    m_docsLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    TextStyle::apply(m_docsLink, TextStyle::caption);
    connect(m_docsLink, &QLabel::linkActivated, this,
            [this](const QString &link) { openExternally(QUrl(link), this); });

    auto *keysBox = new QGroupBox(QStringLiteral("Keys"), this);
    auto *keys = new QFormLayout(keysBox);
    keys->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_accessKey = addField(keys, QStringLiteral("Access Key ID"), "accessKey", true);
    m_secretKey = addField(keys, QStringLiteral("Secret Access Key"), "secretKey", true);
    // Marks the secret as hidden and sensitive to input methods as well as masking it on screen.
    m_secretKey->setInputMethodHints(m_secretKey->inputMethodHints() | Qt::ImhHiddenText | Qt::ImhSensitiveData);
    // A checkable trailing action inside the field. The empty icon is replaced straight away by
    // showSecret(false).
    m_showSecret = m_secretKey->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_showSecret->setObjectName(QStringLiteral("showSecret"));
    m_showSecret->setCheckable(true);
    connect(m_showSecret, &QAction::toggled, this, &ConnectView::showSecret);
    showSecret(false);
    m_name = addField(keys, QStringLiteral("Name (optional)"), "name");
    m_drive = new QCheckBox(QStringLiteral("Show as a drive in the file manager"), keysBox);
    m_drive->setObjectName(QStringLiteral("driveEnabled"));
    keys->addRow(m_drive);
    // New connections start without a drive; only editing offers the switch.
    keys->setRowVisible(m_drive, m_editing.has_value());

    m_error = newErrorLabel(this);
    m_error->setObjectName(QStringLiteral("error"));
    m_error->hide();

    m_cancelCheck = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelCheck->setObjectName(QStringLiteral("cancelCheck"));
    // Not auto-default, so focusing Cancel never makes it the button that Enter presses.
    m_cancelCheck->setAutoDefault(false);
    m_cancelCheck->hide();
    connect(m_cancelCheck, &QPushButton::clicked, this, &ConnectView::cancelCheck);
    m_connect = new QPushButton(this);
    m_connect->setObjectName(QStringLiteral("connect"));
    m_connect->setDefault(true);
    m_connect->setAutoDefault(true);
    connect(m_connect, &QPushButton::clicked, this, &ConnectView::connectBucket);
    m_spinner = new BusySpinner(this);
    m_spinner->setObjectName(QStringLiteral("spinner"));
    // Keeps the spinner's space while it is hidden, so the buttons do not shift as a check starts
    // and ends.
    QSizePolicy keepPlace = m_spinner->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_spinner->setSizePolicy(keepPlace);
    m_spinner->hide();

    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_cancelCheck);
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
    // Completeness is re-checked when the bucket or either key changes. finishConnect also
    // re-checks it at the end of each check.
    for (QLineEdit *required : {m_bucket, m_accessKey, m_secretKey})
        connect(required, &QLineEdit::textChanged, this, &ConnectView::updateConnectButton);
    connect(m_bucket, &QLineEdit::textChanged, this, &ConnectView::updateNamePlaceholder);
    // An error speaks of what was typed before; an edit makes it stale.
    const auto clearError = [this] { setError({}); };
    // findChildren only finds line edits created above this line, so a field added later would not
    // clear the error on edit.
    for (QLineEdit *field : findChildren<QLineEdit *>())
        connect(field, &QLineEdit::textChanged, this, clearError);
    connect(m_provider, &QComboBox::currentIndexChanged, this, clearError);
    connect(m_jurisdiction, &QComboBox::currentIndexChanged, this, clearError);
    connect(m_drive, &QCheckBox::toggled, this, clearError);

    // No signal has fired yet, so this sets the provider-dependent rows, the name placeholder, and
    // the idle button text and state once by hand.
    presetChanged();
    updateNamePlaceholder();
    finishConnect({});
}

ConnectView::~ConnectView()
{
    // A check still under way ends here; its result is dropped.
    m_closing = true;
    // The QPointer held by runConnect is cleared only later, in QObject's destructor. m_closing
    // covers that gap, so a coroutine resumed by the cancel sees the view as going away.
    m_cancel.cancel();
}

QLineEdit *ConnectView::addField(QFormLayout *form, const QString &label, const char *objectName, bool required)
{
    // Parented to the group box that owns the form, so the field lives and dies with that box.
    auto *field = new QLineEdit(form->parentWidget());
    field->setObjectName(QLatin1String(objectName));
    // No auto capitals or prediction, so keys, bucket names and endpoints stay exactly as typed.
    field->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    // Required fields get a star in the label and "required" in the accessible name, so screen
    // readers announce them too.
    if (required) {
        field->setAccessibleName(label + QStringLiteral(", required"));
        field->setToolTip(QStringLiteral("Required"));
        form->addRow(label + QStringLiteral(" *"), field);
    } else {
        field->setAccessibleName(label);
        form->addRow(label, field);
    }
    return field;
}

void ConnectView::showSecret(bool shown)
{
    m_secretKey->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    m_showSecret->setIcon(SystemIcon::icon(shown ? QStringLiteral("eye.slash") : QStringLiteral("eye.reveal")));
    m_showSecret->setText(shown ? QStringLiteral("Hide secret") : QStringLiteral("Show secret"));
    // The tooltip mirrors the action text, so the icon-only action names the state it will switch
    // to.
    m_showSecret->setToolTip(m_showSecret->text());
}

void ConnectView::showForm(const ConnectForm &form)
{
    // The provider goes first because changing it clears the region. The region must therefore be
    // filled after it. An unknown preset gives index -1, which leaves the combo with no selection.
    m_provider->setCurrentIndex(m_provider->findData(form.preset.rawValue()));
    m_accountId->setText(form.accountId);
    // A saved prefix not in the list gives -1. qMax then picks the first entry instead of leaving
    // no selection.
    m_jurisdiction->setCurrentIndex(qMax(0, m_jurisdiction->findData(form.jurisdiction)));
    m_namespace->setText(form.namespace_);
    m_endpoint->setText(form.endpoint);
    m_region->setText(form.region);
    m_bucket->setText(form.bucket);
    m_accessKey->setText(form.accessKey);
    m_secretKey->setText(form.secretKey);
    m_name->setText(form.name);
    m_drive->setChecked(form.driveEnabled);
}

QCoro::Task<void> ConnectView::loadKeys(QPointer<ConnectView> view, AppModel *model, QUuid id)
{
    QString error;
    std::optional<Credential> keys;
    try {
        // Three outcomes: keys, no keys (a null result, reported as a message), or a throw that
        // becomes its user message.
        keys = co_await model->credentials().load(id);
        if (!keys)
            error = QStringLiteral("The keychain holds no keys for this connection. Enter them again.");
    } catch (const std::exception &failure) {
        error = userMessage(failure);
    }
    // The load may finish after the sheet has closed and the view has been deleted. Nothing is
    // touched then.
    if (!view)
        co_return;
    // Keys the user typed meanwhile win.
    if (keys && view->m_accessKey->text().isEmpty() && view->m_secretKey->text().isEmpty()) {
        view->m_accessKey->setText(keys->accessKeyId);
        view->m_secretKey->setText(keys->secretAccessKey);
    }
    if (!error.isEmpty())
        view->setError(error);
}

void ConnectView::keyPressEvent(QKeyEvent *event)
{
    // The first-run form has no dialog around it to turn Enter into a click.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // connectBucket itself ignores Enter while a check runs or while the form is incomplete.
        connectBucket();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

ConnectForm ConnectView::form() const
{
    ConnectForm form;
    // Missing or unknown data, such as after an index of -1, falls back to the custom preset.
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
    // A new connection always reports the drive off, whatever the hidden checkbox holds.
    form.driveEnabled = m_editing && m_drive->isChecked();
    return form;
}

QString ConnectView::errorText() const
{
    // Returns empty while the label is hidden, so a cleared error reads as no error.
    return m_error->isHidden() ? QString() : m_error->text();
}

void ConnectView::presetChanged()
{
    const ProviderPreset preset = form().preset;
    // Each provider change clears the region, so a region typed for one provider does not carry
    // over. The preset's default region shows as the placeholder instead.
    m_region->clear();
    m_region->setPlaceholderText(preset.defaultRegion());
    // A custom server signs with a region too; most take the default, some need their own.
    const bool needsRegion = preset.needsRegion() || preset.needsEndpoint();

    // Each row shows only if the preset needs it. The jurisdiction row shows only for presets that
    // list jurisdictions.
    m_storage->setRowVisible(m_accountId, preset.needsAccountId());
    m_storage->setRowVisible(m_jurisdiction, !preset.jurisdictions().isEmpty());
    m_storage->setRowVisible(m_namespace, preset.needsNamespace());
    m_storage->setRowVisible(m_endpoint, preset.needsEndpoint());
    m_storage->setRowVisible(m_region, needsRegion);

    // Both the URL and the caption are HTML-escaped because the label renders rich text.
    m_docsLink->setText(
        QStringLiteral("<a href=\"%1\">%2</a>")
            .arg(preset.docsURL().toString(QUrl::FullyEncoded).toHtmlEscaped(),
                 (QStringLiteral("How to create an access key for ") + preset.displayName()).toHtmlEscaped()));
    m_docsLink->setToolTip(preset.docsURL().toString());
}

void ConnectView::updateNamePlaceholder()
{
    // Shows the typed bucket as the name hint, or a generic hint while the bucket is empty.
    m_name->setPlaceholderText(m_bucket->text().isEmpty() ? QStringLiteral("My bucket") : m_bucket->text());
}

void ConnectView::updateConnectButton()
{
    // Stays disabled while a check runs, so a click cannot start a second check.
    m_connect->setEnabled(!m_checking && form().isComplete());
}

void ConnectView::setError(const QString &error)
{
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
}

void ConnectView::connectBucket()
{
    // This guard covers Enter and direct slot calls, which the button's disabled state does not
    // stop.
    if (m_checking || !form().isComplete())
        return;
    m_checking = true;
    setError({});
    m_connect->setText(QStringLiteral("Checking connection"));
    m_spinner->show();
    m_cancelCheck->show();
    updateConnectButton();
    Q_EMIT checkingChanged(true);
    // A fresh token per check, so a cancel of an earlier check does not carry into this one.
    m_cancel = CancelToken();
    // The form and m_editing are passed by value. Edits made while the check runs do not change
    // what gets saved.
    runConnect(this, &m_model, form(), m_editing, m_cancel);
}

void ConnectView::cancelCheck()
{
    if (!m_checking)
        return;
    // Hands the form back at once, without waiting for the probe to stop. runConnect then sees the
    // cancelled token and leaves the form alone.
    m_cancel.cancel();
    finishConnect({});
}

QCoro::Task<void> ConnectView::runConnect(QPointer<ConnectView> view, AppModel *model, ConnectForm form,
                                          std::optional<ConnectionConfig> editing, CancelToken cancel)
{
    QString error;
    try {
        // Editing keeps the old id and creation time, so the model updates the same entry. A new
        // connection gets a fresh id and the current UTC time.
        const ConnectionConfig config = editing ? form.connection(editing->id, editing->createdAt)
                                                : form.connection(QUuid::createUuid(), QDateTime::currentDateTimeUtc());
        // From here on, any throw, validation included, reaches the catch and is shown in the
        // form.
        config.validate();
        const Credential credential = form.credential();
        {
            // Proves the keys with a client of its own; the model builds its own once the
            // connection is saved.
            S3Client probe(config, credential, model->network());
            co_await probe.probe(cancel);
        }
        // Checked after the probe, because the view may have been closed or the check cancelled
        // while it ran. Nothing is saved in either case.
        if (!view || view->m_closing || cancel.isCancelled())
            co_return;
        if (editing)
            co_await model->updateConnection(config, credential);
        else
            co_await model->addConnection(config, credential);
        // added is true only if the model now holds a connection equal to the one just saved;
        // onDone runs only then.
        const bool added = std::any_of(model->connections().cbegin(), model->connections().cend(),
                                       [&](const ConnectionConfig &c) { return c == config; });
        // Adding may have replaced this form already (the first-run screen goes away).
        if (!view || view->m_closing)
            co_return;
        // Copied before it is called, because onDone may close the sheet and destroy this view,
        // taking m_onDone with it.
        const std::function<void()> onDone = view->m_onDone;
        view->finishConnect({});
        if (added && onDone)
            onDone();
        co_return;
    } catch (const std::exception &failure) {
        error = userMessage(failure);
    }
    // A cancelled check has handed the form back already.
    if (view && !view->m_closing && !cancel.isCancelled())
        view->finishConnect(error);
}

void ConnectView::finishConnect(const QString &error)
{
    // Serves both as the idle start state from build and as the end of each check. An empty error
    // hides the label.
    setError(error);
    m_checking = false;
    // The button reads Save when editing and Connect otherwise, restoring the text changed during
    // a check.
    m_connect->setText(m_editing ? QStringLiteral("Save") : QStringLiteral("Connect"));
    m_spinner->hide();
    m_cancelCheck->hide();
    updateConnectButton();
    Q_EMIT checkingChanged(false);
}

} // namespace brisquel
