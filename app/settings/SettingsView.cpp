/*
 * Shows a fixed-size settings pane kept in step with AppModel both ways. Each control writes to
 * the model when the user changes it. The model's change signals write back into the control under
 * a QSignalBlocker, so an update from the model does not echo back as another set call. The
 * connection list is rebuilt from the model whenever connectionsChanged fires. Each row's edit and
 * remove buttons capture their own copy of the row's configuration.
 */
#include "app/settings/SettingsView.h"

#include "app/connect/ConnectSheet.h"
#include "app/connect/RemoveConnection.h"
#include "app/model/AppModel.h"
#include "app/widgets/ElidedLabel.h"
#include "app/widgets/ExternalLink.h"
#include "app/widgets/IconButton.h"
#include "app/widgets/SystemIcon.h"
#include "app/widgets/TextStyle.h"
#include "app/widgets/TintedIcon.h"
#include "core/upload/MultipartUploader.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace brisquel {

// Static URLs used by the link labels in the Beta and about groups.
const QUrl
    SettingsView::feedbackURL(QStringLiteral("mailto:brisquel-feedback@pelmorasket.com?subject=Brisquel%20beta"));
const QUrl SettingsView::supportURL(QStringLiteral("https://pelmorasket.com/brisquel/support"));
const QUrl SettingsView::privacyURL(QStringLiteral("https://pelmorasket.com/brisquel/privacy"));

namespace {

// The URL is fully encoded and both it and the text are HTML-escaped, so neither can break out of
// the anchor markup. Activation opens the stored url, not the string Qt passes with the signal.
// The tooltip shows the readable form.
QLabel *link(const QString &text, const QUrl &url, const char *objectName, QWidget *parent)
{
    auto *label = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                                 .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), text.toHtmlEscaped()),
                             parent);
    label->setObjectName(QLatin1String(objectName));
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label->setToolTip(url.toString());
    QObject::connect(label, &QLabel::linkActivated, label, [url, label] { openExternally(url, label); });
    return label;
}

} // namespace

SettingsView::SettingsView(AppModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("settingsView"));
    setFixedSize(520, 560);

    auto *connections = new QGroupBox(QStringLiteral("Connections"), this);
    auto *connectionsLayout = new QVBoxLayout(connections);
    m_connectionRows = new QVBoxLayout;
    m_connectionRows->setSpacing(8);
    connectionsLayout->addLayout(m_connectionRows);
    auto *add =
        new QPushButton(SystemIcon::icon(QStringLiteral("plus")), QStringLiteral("Add connection"), connections);
    add->setObjectName(QStringLiteral("addConnection"));
    auto *addRow = new QHBoxLayout;
    addRow->addWidget(add);
    addRow->addStretch(1);
    connectionsLayout->addLayout(addRow);
    // The sheet opens with this view as its parent; any change it makes reaches this list through
    // connectionsChanged.
    connect(add, &QPushButton::clicked, this, [this] { openConnectSheet(m_model, this); });

    // Linux desktops have a system tray (a status area), not menu bar extras.
    auto *menuBar = new QGroupBox(QStringLiteral("System tray"), this);
    m_menuBar = new QCheckBox(QStringLiteral("Show Brisquel in the system tray"), menuBar);
    m_menuBar->setObjectName(QStringLiteral("menuBarEnabled"));
    (new QVBoxLayout(menuBar))->addWidget(m_menuBar);
    // Each toggle writes the setting to the model at once.
    connect(m_menuBar, &QCheckBox::toggled, this, [this](bool on) { m_model.setMenuBarEnabled(on); });

    auto *transfers = new QGroupBox(QStringLiteral("Transfers"), this);
    auto *transfersLayout = new QFormLayout(transfers);
    m_transfersAtOnce = new QSpinBox(transfers);
    m_transfersAtOnce->setObjectName(QStringLiteral("transfersAtOnce"));
    // The spin box clamps entries to 1 up to the model's own limit; the parts spin box below does
    // the same with the uploader's limit.
    m_transfersAtOnce->setRange(1, AppModel::mostTransfersAtOnce);
    transfersLayout->addRow(QStringLiteral("Transfers at once"), m_transfersAtOnce);
    // valueChanged fires for every step or typed value, and each one is written to the model.
    connect(m_transfersAtOnce, &QSpinBox::valueChanged, this, [this](int count) { m_model.setTransfersAtOnce(count); });
    m_partsInFlight = new QSpinBox(transfers);
    m_partsInFlight->setObjectName(QStringLiteral("partsInFlight"));
    m_partsInFlight->setRange(1, MultipartUploader::mostPartsInFlight);
    transfersLayout->addRow(QStringLiteral("Parts in flight per large upload"), m_partsInFlight);
    connect(m_partsInFlight, &QSpinBox::valueChanged, this, [this](int count) { m_model.setPartsInFlight(count); });

    auto *beta = new QGroupBox(QStringLiteral("Beta"), this);
    (new QVBoxLayout(beta))->addWidget(link(QStringLiteral("Send feedback"), feedbackURL, "sendFeedback", beta));

    auto *about = new QGroupBox(this);
    auto *aboutLayout = new QFormLayout(about);
    auto *version = new QLabel(QCoreApplication::applicationVersion(), about);
    version->setObjectName(QStringLiteral("version"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    aboutLayout->addRow(QStringLiteral("Version"), version);
    aboutLayout->addRow(link(QStringLiteral("Support"), supportURL, "support", about));
    aboutLayout->addRow(link(QStringLiteral("Privacy policy"), privacyURL, "privacyPolicy", about));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addWidget(connections);
    layout->addWidget(menuBar);
    layout->addWidget(transfers);
    layout->addWidget(beta);
    layout->addWidget(about);
    layout->addStretch(1);

    connect(&m_model, &AppModel::connectionsChanged, this, &SettingsView::rebuildConnections);
    connect(&m_model, &AppModel::menuBarEnabledChanged, this, [this] {
        // Blocked, so that reflecting the model does not fire toggled and call setMenuBarEnabled
        // again.
        const QSignalBlocker quiet(m_menuBar);
        m_menuBar->setChecked(m_model.menuBarEnabled());
    });
    m_menuBar->setChecked(m_model.menuBarEnabled());
    const auto showPartsInFlight = [this] {
        const QSignalBlocker quiet(m_partsInFlight);
        m_partsInFlight->setValue(m_model.partsInFlight());
    };
    connect(&m_model, &AppModel::partsInFlightChanged, this, showPartsInFlight);
    // Run once now for the initial value; the blocker keeps it from being written straight back.
    showPartsInFlight();
    const auto showTransfersAtOnce = [this] {
        const QSignalBlocker quiet(m_transfersAtOnce);
        m_transfersAtOnce->setValue(m_model.transfersAtOnce());
    };
    connect(&m_model, &AppModel::transfersAtOnceChanged, this, showTransfersAtOnce);
    showTransfersAtOnce();
    rebuildConnections();
}

void SettingsView::rebuildConnections()
{
    // takeAt(0) repeats until it returns null, which empties the layout. Deleting each row widget
    // removes it at once, and deleting the layout item frees its wrapper.
    while (QLayoutItem *item = m_connectionRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QIcon edit = SystemIcon::icon(QStringLiteral("pencil"));
    // Both icons are built once per rebuild and shared by every row.
    const QIcon remove = tintedSymbol(QStringLiteral("trash"), StatusColor::destructive);
    for (const ConnectionConfig &connection : m_model.connections()) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("connectionRow"));
        auto *name = new ElidedLabel(connection.name, row);
        name->setObjectName(QStringLiteral("name"));
        auto *detail =
            new ElidedLabel(connection.preset.displayName() + QStringLiteral(" \u00b7 ") + connection.bucket, row);
        detail->setObjectName(QStringLiteral("detail"));
        TextStyle::apply(detail, TextStyle::caption);
        TextStyle::setSecondary(detail);
        auto *editButton = new IconButton(edit, QStringLiteral("Edit"), row);
        editButton->setObjectName(QStringLiteral("edit"));
        // The configuration is captured by value, so the callback does not depend on the model's
        // list still holding it when clicked.
        connect(editButton, &QToolButton::clicked, this,
                [this, connection] { openEditConnectionSheet(m_model, connection, this); });
        auto *removeButton = new IconButton(remove, QStringLiteral("Remove"), row);
        removeButton->setObjectName(QStringLiteral("remove"));
        connect(removeButton, &QToolButton::clicked, this,
                [this, connection] { confirmRemoveConnection(m_model, connection, this); });

        auto *text = new QVBoxLayout;
        text->setSpacing(2);
        text->addWidget(name);
        text->addWidget(detail);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->addLayout(text, 1);
        rowLayout->addWidget(editButton);
        rowLayout->addWidget(removeButton);
        // Rows are added in the order the model lists the connections.
        m_connectionRows->addWidget(row);
    }
}

} // namespace brisquel
