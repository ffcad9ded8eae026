/*
 * Drives ConnectView, the form that creates or edits a storage connection, by finding its child
 * widgets by object name, typing into them and clicking, then checking the model, the shared
 * store, the error label, the button states and the stored keys. Most tests reach the widgets
 * through the helpers in the anonymous namespace, so renaming a widget's object name stops the run
 * with a fatal message. Tests that need a real S3 service call freshS3TestTarget and return early,
 * counting as passed, when it gives none. Others point the form at a FaultServer that never
 * answers, or read the form's ConnectForm offline. ScreenFixture supplies the parts that AppModel
 * and BrisquelApp are built from.
 */
#include "app/connect/ConnectSheet.h"
#include "app/connect/ConnectView.h"
#include "app/model/AppModel.h"
#include "app/shell/BrisquelApp.h"
#include "app/widgets/Sheet.h"
#include "tests/app/doubles/ScreenFixture.h"
#include "tests/support/RunAsync.h"
#include "tests/support/S3TestTarget.h"
#include "tests/support/TestSecrets.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QSplitter>
#include <QTest>

// Registers ProviderPreset with Qt's meta-type system so it can be a QTest data column and be read
// back with QFETCH.
Q_DECLARE_METATYPE(brisquel::ProviderPreset)

using namespace brisquel;
using namespace brisquel::test;

namespace {

// Looks up a child by type and object name. A miss stops the whole run through qFatal, naming the
// class and the object, instead of returning null, so callers use the result without checking it.
// T must be a QObject type, since staticMetaObject is read.
template <typename T> T *child(QWidget *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no %s named \"%s\"", T::staticMetaObject.className(), name);
    return found;
}

// Selects the combo item whose item data equals the preset's raw value. If no item matches,
// findData gives -1, and setCurrentIndex(-1) clears the selection instead of failing.
void choosePreset(ConnectView *form, ProviderPreset preset)
{
    auto *provider = child<QComboBox>(form, "provider");
    provider->setCurrentIndex(provider->findData(preset.rawValue()));
}

// Sets the text in code, replacing what the field held. This emits textChanged but not textEdited,
// unlike the keyClicks used where a real user edit matters.
void type(ConnectView *form, const char *field, const QString &text)
{
    child<QLineEdit>(form, field)->setText(text);
}

// The custom preset is chosen before any field is filled, because switching presets clears the
// region, as fieldsFollowThePreset checks; filling first would lose the region.
void fillTarget(ConnectView *form, const S3TestTarget &target)
{
    choosePreset(form, ProviderPreset::custom);
    type(form, "endpoint", target.config.endpoint.toString());
    type(form, "region", target.config.region);
    type(form, "bucket", target.config.bucket);
    type(form, "accessKey", target.credential.accessKeyId);
    type(form, "secretKey", target.credential.secretAccessKey);
}

} // namespace

// Each slot is one test. A slot ending in _data supplies rows to the slot of the same name without
// the suffix, which then runs once per row.
class TestConnectView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addsConnectionFromFirstRunAndSelectsIt();
    void failuresAreShownInTheForm_data();
    void failuresAreShownInTheForm();
    void fieldsFollowThePreset_data();
    void fieldsFollowThePreset();
    void typedFieldsMakeTheConnection_data();
    void typedFieldsMakeTheConnection();
    void connectNeedsBucketAndKeys();
    void closingWhileCheckingAbandonsTheCheck();
    void enterConnectsAndCancelHandsTheFormBack();
    void keysCloseTheSheet_data();
    void keysCloseTheSheet();
    void editingClearsTheError_data();
    void editingClearsTheError();
    void secretCanBeShownWhileTyping();
    void requiredFieldsAreMarked();
    void savedConnectionFillsTheForm_data();
    void savedConnectionFillsTheForm();
    void editingKeepsIdHistoryAndDomain();
};

// Follows the first-run path through the whole application: the form sits in the root view while
// the connection split is hidden; a successful check adds and selects the connection and stores
// trimmed keys; the list then replaces the form.
void TestConnectView::addsConnectionFromFirstRunAndSelectsIt()
{
    const std::optional<S3TestTarget> target = freshS3TestTarget();
    if (!target)
        return;
    ScreenFixture fixture;
    BrisquelApp app(fixture.parts());
    app.showMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(app.mainWindow()));

    // Held in a QPointer because the form is deleted once the connection is added, and the test
    // later waits for the pointer to become null.
    QPointer<ConnectView> form = app.rootView()->findChild<ConnectView *>();
    QVERIFY(form && form->isVisible());
    QVERIFY(!app.rootView()->findChild<QSplitter *>("split")->isVisible());

    // fillTarget types clean values, then the lines below overwrite the keys and the endpoint with
    // padded copies, so the saved values show whether the form trims.
    fillTarget(form, *target);
    // Pasted keys often come with blanks and line breaks around them.
    type(form, "accessKey", QStringLiteral("  ") + target->credential.accessKeyId + QStringLiteral("\n"));
    type(form, "secretKey", QStringLiteral("\t") + target->credential.secretAccessKey + QStringLiteral(" \n"));
    type(form, "endpoint", QStringLiteral(" ") + target->config.endpoint.toString() + QStringLiteral(" "));
    // With the name field left empty, its placeholder follows the bucket, and the saved name turns
    // out to be that bucket too.
    QCOMPARE(child<QLineEdit>(form, "name")->placeholderText(), target->config.bucket);

    auto *connect = child<QPushButton>(form, "connect");
    QTest::mouseClick(connect, Qt::LeftButton);
    // The button text and enabled state are read straight after the click, before the event loop
    // runs again, so they show the check in flight.
    QCOMPARE(connect->text(), QStringLiteral("Checking connection"));
    QVERIFY(!connect->isEnabled());

    // QTRY_COMPARE_WITH_TIMEOUT keeps the event loop running and polls for up to 30 seconds while
    // the live check and the save finish.
    QTRY_COMPARE_WITH_TIMEOUT(app.model().connections().size(), 1, 30000);
    const ConnectionConfig added = app.model().connections().first();
    QCOMPARE(added.name, target->config.bucket);
    QCOMPARE(added.bucket, target->config.bucket);
    QCOMPARE(added.endpoint, target->config.endpoint);
    QCOMPARE(added.region, target->config.region);
    QCOMPARE(added.preset, ProviderPreset::custom);
    QVERIFY(!added.driveEnabled);
    QCOMPARE(app.model().selectedID(), std::optional<QUuid>(added.id));
    QVERIFY(runAsync(app.model().credentials().load(added.id)) == target->credential); // the keys, trimmed

    // The window now shows the connection list with the new connection selected.
    QTRY_VERIFY(app.rootView()->findChild<QSplitter *>("split")->isVisible());
    QTRY_VERIFY(!form); // the first-run form is gone
    // Exactly one list row is selected, and its text is the bucket because no name was typed.
    const QList<QListWidgetItem *> selected = app.rootView()->findChild<QListWidget *>("connections")->selectedItems();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first()->text(), target->config.bucket);
}

// Each row gives an input the connect attempt must reject and the exact message expected. The word
// "target" in the endpoint or bucket column is replaced at run time by the live server's value, so
// the last rows reach the service and fail there rather than in local checks.
void TestConnectView::failuresAreShownInTheForm_data()
{
    QTest::addColumn<ProviderPreset>("preset");
    QTest::addColumn<QString>("endpoint"); // "target": the test server
    QTest::addColumn<QString>("accountId");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("bucket"); // "target": the test bucket
    QTest::addColumn<bool>("wrongSecret");
    QTest::addColumn<QString>("message");

    const QString target = QStringLiteral("target");
    // The account ID is two blanks, which must count as missing once trimmed and give the R2
    // message.
    QTest::newRow("R2 without account ID")
        << ProviderPreset(ProviderPreset::cloudflareR2) << QString() << QStringLiteral("  ") << QString()
        << QStringLiteral("photos") << false << QStringLiteral("Cloudflare R2 needs an account ID");
    QTest::newRow("endpoint without scheme")
        << ProviderPreset(ProviderPreset::custom) << QStringLiteral("s3.example.com") << QString() << QString()
        << QStringLiteral("photos") << false
        << QStringLiteral("Endpoint must be a full URL like ") + ProviderPreset::exampleEndpoint();
    QTest::newRow("plain http to a public host")
        << ProviderPreset(ProviderPreset::custom) << QStringLiteral("http://s3.example.com") << QString() << QString()
        << QStringLiteral("photos") << false
        << QStringLiteral("Endpoint must use https unless it is on your local network");
    QTest::newRow("bucket name too short")
        << ProviderPreset(ProviderPreset::custom) << target << QString() << QString() << QStringLiteral("ab") << false
        << QStringLiteral("Bucket name must be 3 to 63 characters");
    // A name of 65 'n' characters, one over the limit the expected message names.
    QTest::newRow("name too long") << ProviderPreset(ProviderPreset::custom) << target << QString()
                                   << QString(65, QLatin1Char('n')) << target << false
                                   << QStringLiteral("Name must be 1 to 64 characters");
    QTest::newRow("wrong secret") << ProviderPreset(ProviderPreset::custom) << target << QString() << QString()
                                  << target << true << QStringLiteral("The access key or secret key is wrong.");
    // A bucket name built from a fresh UUID, so no existing bucket can match it.
    QTest::newRow("no such bucket") << ProviderPreset(ProviderPreset::custom) << target << QString() << QString()
                                    << QStringLiteral("brisquel-missing-") + QUuid::createUuid().toString(QUuid::Id128)
                                    << false << QStringLiteral("That bucket does not exist on this endpoint.");
}

// Runs one row against a standalone ConnectView with a completion callback. After the check ends,
// the error must match, the callback must not have run, the model and the shared store must both
// stay empty, and the form must be ready for another attempt.
void TestConnectView::failuresAreShownInTheForm()
{
    QFETCH(ProviderPreset, preset);
    QFETCH(QString, endpoint);
    QFETCH(QString, accountId);
    QFETCH(QString, name);
    QFETCH(QString, bucket);
    QFETCH(bool, wrongSecret);
    QFETCH(QString, message);

    const std::optional<S3TestTarget> target = freshS3TestTarget();
    if (!target)
        return;
    ScreenFixture fixture;
    AppModel model(fixture.parts());
    bool done = false;
    // The callback only sets done, so done still being false afterwards shows the failure was not
    // reported as a completion.
    ConnectView form(model, [&] { done = true; });
    form.show();

    choosePreset(&form, preset);
    // The marker "target" is swapped for the live endpoint; any other value, including an empty
    // one, is typed as it stands.
    type(&form, "endpoint", endpoint == QLatin1String("target") ? target->config.endpoint.toString() : endpoint);
    type(&form, "region", target->config.region);
    type(&form, "accountId", accountId);
    type(&form, "name", name);
    type(&form, "bucket", bucket == QLatin1String("target") ? target->config.bucket : bucket);
    type(&form, "accessKey", target->credential.accessKeyId);
    // For the wrong-secret row, the secret comes from testSecret under the given name instead of
    // the target's credential.
    type(&form, "secretKey", wrongSecret ? testSecret("connect-wrong-secret") : target->credential.secretAccessKey);
    // Read back after typing, so the later comparison checks that the failure left the field as
    // typed, whichever bucket value the row used.
    const QString typedBucket = child<QLineEdit>(&form, "bucket")->text();

    auto *connect = child<QPushButton>(&form, "connect");
    QTest::mouseClick(connect, Qt::LeftButton);
    // isChecking turns false when the check ends, whether it failed locally or on the network;
    // network rows may take up to 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!form.isChecking(), 30000);

    QCOMPARE(form.errorText(), message);
    QVERIFY(child<QLabel>(&form, "error")->isVisible());
    QVERIFY(!done);
    QVERIFY(model.connections().isEmpty());
    QVERIFY(model.shared().connections().isEmpty());
    // The form keeps what was typed, ready for another try.
    QCOMPARE(child<QLineEdit>(&form, "bucket")->text(), typedBucket);
    QCOMPARE(connect->text(), QStringLiteral("Connect"));
    QVERIFY(connect->isEnabled());
}

// For each preset, which of the five provider-specific fields must be visible and what placeholder
// the region field shows. An empty list, as for Google Cloud Storage, means all five are hidden.
void TestConnectView::fieldsFollowThePreset_data()
{
    QTest::addColumn<ProviderPreset>("preset");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("regionPlaceholder");

    QTest::newRow("Cloudflare R2") << ProviderPreset(ProviderPreset::cloudflareR2)
                                   << QStringList{"accountId", "jurisdiction"} << QStringLiteral("auto");
    QTest::newRow("Amazon S3") << ProviderPreset(ProviderPreset::awsS3) << QStringList{"region"}
                               << QStringLiteral("us-east-1");
    QTest::newRow("Wasabi") << ProviderPreset(ProviderPreset::wasabi) << QStringList{"region"}
                            << QStringLiteral("us-east-1");
    QTest::newRow("DigitalOcean") << ProviderPreset(ProviderPreset::digitalOcean) << QStringList{"region"}
                                  << QStringLiteral("nyc3");
    QTest::newRow("Google Cloud Storage")
        << ProviderPreset(ProviderPreset::gcsInterop) << QStringList{} << QStringLiteral("auto");
    QTest::newRow("Oracle") << ProviderPreset(ProviderPreset::oracle) << QStringList{"namespace", "region"}
                            << QStringLiteral("us-ashburn-1");
    QTest::newRow("custom") << ProviderPreset(ProviderPreset::custom) << QStringList{"endpoint", "region"}
                            << QStringLiteral("us-east-1");
}

void TestConnectView::fieldsFollowThePreset()
{
    QFETCH(ProviderPreset, preset);
    QFETCH(QStringList, shown);
    QFETCH(QString, regionPlaceholder);

    ScreenFixture fixture;
    AppModel model(fixture.parts());
    ConnectView form(model);
    form.show();

    // A region typed for one provider does not carry over to the next.
    choosePreset(&form, preset == ProviderPreset::awsS3 ? ProviderPreset::wasabi : ProviderPreset::awsS3);
    type(&form, "region", QStringLiteral("eu-west-3"));
    type(&form, "bucket", QStringLiteral("photos"));
    choosePreset(&form, preset);

    // Every field not in the row's list must be hidden. The found widget is used without a null
    // check, so each of the five names must exist on the form whatever the preset.
    for (const char *field : {"accountId", "jurisdiction", "namespace", "endpoint", "region"}) {
        auto *widget = form.findChild<QWidget *>(QLatin1String(field));
        QVERIFY2(widget->isVisible() == shown.contains(QLatin1String(field)), field);
    }
    // The region typed under the earlier preset is cleared by the switch, while the bucket typed
    // alongside it survives.
    QCOMPARE(child<QLineEdit>(&form, "region")->text(), QString());
    QCOMPARE(child<QLineEdit>(&form, "region")->placeholderText(), regionPlaceholder);
    QCOMPARE(child<QLineEdit>(&form, "bucket")->text(), QStringLiteral("photos"));
    QVERIFY(child<QLabel>(&form, "docsLink")
                ->text()
                .contains(QStringLiteral("How to create an access key for ") + preset.displayName()));
    // R2's jurisdiction picker has three items, and the EU item's data is "eu.", which ends up in
    // the endpoint host, as the R2 row of typedFieldsMakeTheConnection shows.
    if (preset == ProviderPreset::cloudflareR2) {
        auto *jurisdiction = child<QComboBox>(&form, "jurisdiction");
        QCOMPARE(jurisdiction->count(), 3);
        QCOMPARE(jurisdiction->itemText(0), QStringLiteral("Default"));
        QCOMPARE(jurisdiction->itemText(1), QStringLiteral("EU"));
        QCOMPARE(jurisdiction->itemData(1).toString(), QStringLiteral("eu."));
        QCOMPARE(jurisdiction->itemText(2), QStringLiteral("FedRAMP"));
    }
    if (preset == ProviderPreset::custom)
        QCOMPARE(child<QLineEdit>(&form, "endpoint")->placeholderText(), ProviderPreset::exampleEndpoint());
}

// Each row gives a typed region and a jurisdiction index, and the endpoint, region and account ID
// that the form's connection must carry; a null savedAccountId means none is saved.
void TestConnectView::typedFieldsMakeTheConnection_data()
{
    QTest::addColumn<ProviderPreset>("preset");
    QTest::addColumn<QString>("region");
    QTest::addColumn<int>("jurisdiction"); // index in the picker
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("savedRegion");
    QTest::addColumn<QString>("savedAccountId"); // null: none saved

    // Two blanks in the region count as empty, so DigitalOcean's default nyc3 is used in both the
    // endpoint host and the saved region.
    QTest::newRow("blank region takes the default")
        << ProviderPreset(ProviderPreset::digitalOcean) << QStringLiteral("  ") << 0
        << QStringLiteral("https://nyc3.digitaloceanspaces.com") << QStringLiteral("nyc3") << QString();
    QTest::newRow("typed region") << ProviderPreset(ProviderPreset::awsS3) << QStringLiteral(" eu-west-3 ") << 0
                                  << QStringLiteral("https://s3.eu-west-3.amazonaws.com") << QStringLiteral("eu-west-3")
                                  << QString();
    QTest::newRow("R2 in the EU") << ProviderPreset(ProviderPreset::cloudflareR2) << QString() << 1
                                  << QStringLiteral("https://acct.eu.r2.cloudflarestorage.com")
                                  << QStringLiteral("auto") << QStringLiteral("acct");
}

// The form is never shown and nothing touches the network: the test reads the form's ConnectForm
// and asks it for the ConnectionConfig directly.
void TestConnectView::typedFieldsMakeTheConnection()
{
    QFETCH(ProviderPreset, preset);
    QFETCH(QString, region);
    QFETCH(int, jurisdiction);
    QFETCH(QString, endpoint);
    QFETCH(QString, savedRegion);
    QFETCH(QString, savedAccountId);

    ScreenFixture fixture;
    AppModel model(fixture.parts());
    ConnectView form(model);
    // An account ID typed for R2 stays in its hidden field when another provider is chosen.
    type(&form, "accountId", QStringLiteral(" acct "));
    // Also set before the preset; rows for other providers use index 0.
    child<QComboBox>(&form, "jurisdiction")->setCurrentIndex(jurisdiction);
    choosePreset(&form, preset);
    type(&form, "region", region);
    type(&form, "bucket", QStringLiteral("photos"));

    // No name is typed, so the name comes out as the bucket, as the last comparison checks.
    const ConnectionConfig connection = form.form().connection(QUuid::createUuid(), QDateTime::currentDateTimeUtc());
    QCOMPARE(connection.endpoint, QUrl(endpoint));
    QCOMPARE(connection.region, savedRegion);
    QCOMPARE(connection.accountId, savedAccountId.isNull() ? std::nullopt : std::optional<QString>(savedAccountId));
    QCOMPARE(connection.name, QStringLiteral("photos"));
}

// Connect is enabled only when the bucket, access key and secret key all hold something other than
// blanks; the name is optional and only shows a placeholder.
void TestConnectView::connectNeedsBucketAndKeys()
{
    ScreenFixture fixture;
    AppModel model(fixture.parts());
    ConnectView form(model);
    form.show();
    auto *connect = child<QPushButton>(&form, "connect");
    QCOMPARE(child<QLineEdit>(&form, "name")->placeholderText(), QStringLiteral("My bucket"));
    QCOMPARE(child<QLineEdit>(&form, "secretKey")->echoMode(), QLineEdit::Password);

    QVERIFY(!connect->isEnabled());
    type(&form, "bucket", QStringLiteral("photos"));
    type(&form, "accessKey", QStringLiteral("key"));
    QVERIFY(!connect->isEnabled());
    type(&form, "secretKey", QStringLiteral(" \n\t"));
    QVERIFY(!connect->isEnabled()); // blanks are not a secret
    type(&form, "secretKey", testSecret("connect-wrong-secret"));
    QVERIFY(connect->isEnabled());
    // Blanking the bucket disables Connect again, so the rule is checked on every edit and not
    // once.
    type(&form, "bucket", QStringLiteral("   "));
    QVERIFY(!connect->isEnabled());
}

// Deleting the form mid-check must close its request, which the server sees as an early client
// close, and nothing may be saved.
void TestConnectView::closingWhileCheckingAbandonsTheCheck()
{
    // A server set to answer nothing keeps the check pending, so the form stays in its checking
    // state until it is deleted.
    FaultServer silent;
    ScreenFixture::answerNothing(silent);

    ScreenFixture fixture;
    AppModel model(fixture.parts());
    // Created on the heap so the test can delete it while the check is running.
    auto *form = new ConnectView(model);
    form->show();
    choosePreset(form, ProviderPreset::custom);
    type(form, "endpoint", silent.endpoint().toString());
    type(form, "bucket", QStringLiteral("photos"));
    type(form, "accessKey", QStringLiteral("key"));
    type(form, "secretKey", testSecret("connect-wrong-secret"));
    QTest::mouseClick(child<QPushButton>(form, "connect"), Qt::LeftButton);

    // Waits for the request to arrive, so the deletion below happens while it is in flight.
    QTRY_COMPARE(silent.requests().size(), 1);
    QVERIFY(form->isChecking());
    QVERIFY(!child<QPushButton>(form, "connect")->isEnabled());
    QVERIFY(child<QWidget>(form, "spinner")->isVisible());
    // The fields stay editable while the check runs.
    QVERIFY(child<QLineEdit>(form, "bucket")->isEnabled());

    delete form;
    QTRY_VERIFY(silent.requests().first().clientClosedEarly);
    QVERIFY(model.connections().isEmpty());
}

// Return in a field starts a check even with no dialog default button. Cancel must restore the
// form at once, and the abandoned check must stay silent. A later Enter must start a fresh check.
void TestConnectView::enterConnectsAndCancelHandsTheFormBack()
{
    FaultServer silent;
    ScreenFixture::answerNothing(silent);
    ScreenFixture fixture;
    AppModel model(fixture.parts());
    ConnectView form(model);
    form.show();
    choosePreset(&form, ProviderPreset::custom);
    type(&form, "endpoint", silent.endpoint().toString());
    type(&form, "bucket", QStringLiteral("photos"));
    type(&form, "accessKey", QStringLiteral("key"));
    type(&form, "secretKey", testSecret("connect-wrong-secret"));
    auto *connect = child<QPushButton>(&form, "connect");
    auto *cancel = child<QPushButton>(&form, "cancelCheck");
    QVERIFY(!cancel->isVisible());

    // Enter in a field connects, with no dialog around the form (the first-run screen).
    QTest::keyClick(child<QLineEdit>(&form, "bucket"), Qt::Key_Return);
    QTRY_COMPARE(silent.requests().size(), 1);
    QVERIFY(form.isChecking());
    QVERIFY(cancel->isVisible());

    // Cancel restores the checking state, the button and the spinner before the event loop runs
    // again, while the server notices the closed connection only later, hence the QTRY on it.
    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(!form.isChecking());
    QCOMPARE(connect->text(), QStringLiteral("Connect"));
    QVERIFY(connect->isEnabled());
    QVERIFY(!cancel->isVisible());
    QVERIFY(!child<QWidget>(&form, "spinner")->isVisible());
    QTRY_VERIFY(silent.requests().first().clientClosedEarly);
    // The abandoned check reports nothing, and sends nothing more.
    QTest::qWait(300);
    QCOMPARE(form.errorText(), QString());
    QCOMPARE(silent.requests().size(), 1);
    QVERIFY(model.connections().isEmpty());

    // Key_Enter is the keypad key, distinct from the Key_Return used earlier; a second request
    // arriving shows the cancelled check left the form usable.
    QTest::keyClick(child<QLineEdit>(&form, "secretKey"), Qt::Key_Enter);
    QTRY_COMPARE(silent.requests().size(), 2);
    QVERIFY(form.isChecking());
}

void TestConnectView::keysCloseTheSheet_data()
{
    QTest::addColumn<QKeyCombination>("key");
    QTest::newRow("Escape") << QKeyCombination(Qt::Key_Escape);
    QTest::newRow("Ctrl+W") << QKeyCombination(Qt::ControlModifier, Qt::Key_W);
}

// Opens the connect sheet over a plain window and sends the key combination to its bucket field;
// the sheet must go away, which the QPointer sees as null.
void TestConnectView::keysCloseTheSheet()
{
    QFETCH(QKeyCombination, key);
    ScreenFixture fixture;
    AppModel model(fixture.parts());
    QWidget window;
    window.show();
    QPointer<Sheet> sheet = openConnectSheet(model, &window);
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    QApplication::setActiveWindow(sheet); // the window manager's part, offscreen

    QTest::keyClick(child<QLineEdit>(sheet, "bucket"), key.key(), key.keyboardModifiers());
    QTRY_VERIFY(!sheet);
}

// Three kinds of edit made after an error: typing in the account ID, typing in the secret key, and
// changing the provider.
void TestConnectView::editingClearsTheError_data()
{
    QTest::addColumn<QString>("edit");
    QTest::newRow("a field") << QStringLiteral("accountId");
    QTest::newRow("the keys") << QStringLiteral("secretKey");
    QTest::newRow("the provider") << QStringLiteral("provider");
}

// The expected message shows the form opens on the Cloudflare R2 preset, so connecting with no
// account ID fails locally and the error appears without any network.
void TestConnectView::editingClearsTheError()
{
    QFETCH(QString, edit);
    ScreenFixture fixture;
    AppModel model(fixture.parts());
    ConnectView form(model);
    form.show();
    type(&form, "bucket", QStringLiteral("photos"));
    type(&form, "accessKey", QStringLiteral("key"));
    type(&form, "secretKey", testSecret("connect-wrong-secret"));
    QTest::mouseClick(child<QPushButton>(&form, "connect"), Qt::LeftButton);
    QTRY_COMPARE(form.errorText(), QStringLiteral("Cloudflare R2 needs an account ID"));

    if (edit == QLatin1String("provider"))
        choosePreset(&form, ProviderPreset::awsS3);
    else
        QTest::keyClicks(child<QLineEdit>(&form, qPrintable(edit)), QStringLiteral("x"));
    QCOMPARE(form.errorText(), QString());
    QVERIFY(!child<QLabel>(&form, "error")->isVisible());
}

// The show/hide toggle is a QAction attached to the secret field. Each trigger flips both the echo
// mode and the action's text, and typing carries on at the same place in the same text.
void TestConnectView::secretCanBeShownWhileTyping()
{
    ScreenFixture fixture;
    AppModel model(fixture.parts());
    ConnectView form(model);
    form.show();
    auto *secret = child<QLineEdit>(&form, "secretKey");
    QTest::keyClicks(secret, QStringLiteral("abc"));
    auto *toggle = form.findChild<QAction *>(QStringLiteral("showSecret"));
    QVERIFY(toggle && secret->actions().contains(toggle));
    QCOMPARE(secret->echoMode(), QLineEdit::Password);
    QCOMPARE(toggle->text(), QStringLiteral("Show secret"));
    QVERIFY(!toggle->icon().isNull());

    toggle->trigger();
    QCOMPARE(secret->echoMode(), QLineEdit::Normal);
    QCOMPARE(toggle->text(), QStringLiteral("Hide secret"));
    QTest::keyClicks(secret, QStringLiteral("d"));
    QCOMPARE(secret->text(), QStringLiteral("abcd")); // typing goes on where it was
    toggle->trigger();
    QCOMPARE(secret->echoMode(), QLineEdit::Password);
}

// With the custom preset, a required field's label ends in "*" and its accessible name ends in ",
// required"; region and name are the optional ones. Each accessible name must begin with the label
// text minus the " *".
void TestConnectView::requiredFieldsAreMarked()
{
    ScreenFixture fixture;
    AppModel model(fixture.parts());
    ConnectView form(model);
    form.show();
    choosePreset(&form, ProviderPreset::custom);
    for (const char *name : {"endpoint", "region", "bucket", "accessKey", "secretKey", "name"}) {
        auto *field = child<QLineEdit>(&form, name);
        const bool required = QByteArrayView(name) != "region" && QByteArrayView(name) != "name";
        // Takes the first QFormLayout found under the field's parent widget and asks it for the
        // field's label, so that layout must be the one holding the field.
        auto *label = qobject_cast<QLabel *>(field->parentWidget()->findChild<QFormLayout *>()->labelForField(field));
        QVERIFY2(label, name);
        QVERIFY2(label->text().endsWith(QLatin1Char('*')) == required, name);
        QVERIFY2(field->accessibleName().endsWith(QStringLiteral(", required")) == required, name);
        QVERIFY2(field->accessibleName().startsWith(label->text().remove(QStringLiteral(" *"))), name);
    }
}

// Rows cover the R2 jurisdictions, including the default one, Oracle's namespace and region, a
// preset region and a custom local http endpoint with its own region.
void TestConnectView::savedConnectionFillsTheForm_data()
{
    QTest::addColumn<ProviderPreset>("preset");
    QTest::addColumn<QString>("accountId");
    QTest::addColumn<QString>("jurisdiction");
    QTest::addColumn<QString>("namespace_");
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("endpoint");

    QTest::newRow("R2 in the EU") << ProviderPreset(ProviderPreset::cloudflareR2) << QStringLiteral("acct")
                                  << QStringLiteral("eu.") << QString() << QString() << QString();
    QTest::newRow("R2 FedRAMP") << ProviderPreset(ProviderPreset::cloudflareR2) << QStringLiteral("acct")
                                << QStringLiteral("fedramp.") << QString() << QString() << QString();
    QTest::newRow("R2 by default") << ProviderPreset(ProviderPreset::cloudflareR2) << QStringLiteral("acct")
                                   << QString() << QString() << QString() << QString();
    QTest::newRow("Oracle") << ProviderPreset(ProviderPreset::oracle) << QString() << QString()
                            << QStringLiteral("axaxnpcrorw5") << QStringLiteral("eu-frankfurt-1") << QString();
    QTest::newRow("DigitalOcean") << ProviderPreset(ProviderPreset::digitalOcean) << QString() << QString() << QString()
                                  << QStringLiteral("ams3") << QString();
    QTest::newRow("custom with a region")
        << ProviderPreset(ProviderPreset::custom) << QString() << QString() << QString() << QStringLiteral("garage")
        << QStringLiteral("http://192.168.1.20:3900");
}

// Builds a ConnectForm by hand, turns it into a saved ConnectionConfig, reads that back with
// ConnectForm::of together with a credential, and checks the fields come back the same.
void TestConnectView::savedConnectionFillsTheForm()
{
    QFETCH(ProviderPreset, preset);
    QFETCH(QString, accountId);
    QFETCH(QString, jurisdiction);
    QFETCH(QString, namespace_);
    QFETCH(QString, region);
    QFETCH(QString, endpoint);

    ConnectForm typed;
    typed.preset = preset;
    typed.accountId = accountId;
    typed.jurisdiction = jurisdiction;
    typed.namespace_ = namespace_;
    typed.region = region;
    typed.endpoint = endpoint;
    typed.bucket = QStringLiteral("photos");
    typed.name = QStringLiteral("Holiday");
    const ConnectionConfig saved = typed.connection(QUuid::createUuid(), QDateTime::currentDateTimeUtc());

    const ConnectForm form = ConnectForm::of(saved, Credential(QStringLiteral("key"), QStringLiteral("secret")));
    QCOMPARE(form.preset, preset);
    QCOMPARE(form.accountId, accountId);
    QCOMPARE(form.jurisdiction, jurisdiction);
    QCOMPARE(form.namespace_, namespace_);
    QCOMPARE(form.endpoint, endpoint);
    QCOMPARE(form.accessKey, QStringLiteral("key"));
    QCOMPARE(form.secretKey, QStringLiteral("secret"));
    // Made again, it is the same connection.
    QCOMPARE(form.connection(saved.id, saved.createdAt), saved);
}

// Editing through the edit sheet must keep the id, the creation time, the upload history and the
// keys. It must drop the cached client, and when the drive switch is turned on it registers the
// domain under the new name.
void TestConnectView::editingKeepsIdHistoryAndDomain()
{
    const std::optional<S3TestTarget> target = freshS3TestTarget();
    if (!target)
        return;
    ScreenFixture fixture;
    AppModel model(fixture.parts());
    // Adds the live connection straight through the model, without the form.
    runAsync(model.addConnection(target->config, target->credential));
    const ConnectionConfig before = model.connections().first();
    // A history entry for this connection, which the edit must leave in place.
    const UploadRecord upload{before.id, QStringLiteral("notes.txt"), 12, QDateTime::currentDateTimeUtc()};
    model.shared().appendUploadHistory(upload);
    // Builds and caches a client on the old settings, so the later check that cachedClient is
    // empty shows the save dropped it.
    QVERIFY(runAsync(model.client(before.id))); // a client built on the old settings

    QWidget window;
    window.show();
    QPointer<Sheet> sheet = openEditConnectionSheet(model, before, &window);
    QCOMPARE(sheet->objectName(), QStringLiteral("editConnectionSheet"));
    auto *form = sheet->findChild<ConnectView *>();
    // Filled in from the saved connection, the keys from the keychain.
    QCOMPARE(child<QComboBox>(form, "provider")->currentData().toString(), before.preset.rawValue());
    QCOMPARE(child<QLineEdit>(form, "endpoint")->text(), before.endpoint.toString());
    QCOMPARE(child<QLineEdit>(form, "region")->text(), before.region);
    QCOMPARE(child<QLineEdit>(form, "bucket")->text(), before.bucket);
    // QTRY, because the keys are loaded from the keychain after the sheet opens; the access key is
    // compared only once the secret has arrived.
    QTRY_COMPARE(child<QLineEdit>(form, "secretKey")->text(), target->credential.secretAccessKey);
    QCOMPARE(child<QLineEdit>(form, "accessKey")->text(), target->credential.accessKeyId);
    auto *drive = child<QCheckBox>(form, "driveEnabled");
    QVERIFY(drive->isVisible());
    QVERIFY(!drive->isChecked());
    // In edit mode the connect button reads Save, and the drive switch shows, starting off.
    QCOMPARE(child<QPushButton>(form, "connect")->text(), QStringLiteral("Save"));

    type(form, "name", QStringLiteral("Renamed"));
    drive->setChecked(true);
    // Return in the name field submits the sheet, which closes itself once the save finishes, up
    // to 30 seconds with the live check.
    QTest::keyClick(child<QLineEdit>(form, "name"), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!sheet, 30000);

    QCOMPARE(model.connections().size(), 1);
    const ConnectionConfig after = model.connections().first();
    QCOMPARE(after.id, before.id);
    QCOMPARE(after.createdAt, before.createdAt);
    QCOMPARE(after.name, QStringLiteral("Renamed"));
    QVERIFY(after.driveEnabled);
    QCOMPARE(after.bucket, before.bucket);
    QCOMPARE(model.shared().connections().size(), 1);
    QCOMPARE(model.shared().connections().first().name, QStringLiteral("Renamed"));
    QCOMPARE(model.shared().uploadHistory(before.id), QList<UploadRecord>{upload});
    QVERIFY(!model.cachedClient(before.id)); // the next use builds one on the new settings
    QVERIFY(runAsync(model.credentials().load(before.id)) == target->credential);
    // The drive switch turned on registers the domain, under the new name.
    QTRY_COMPARE(fixture.service->registered.size(), 1);
    // The domain identifier is the connection UUID without braces, in upper case.
    QCOMPARE(fixture.service->registered.first().identifier, before.id.toString(QUuid::WithoutBraces).toUpper());
    QCOMPARE(fixture.service->registered.first().displayName, QStringLiteral("Renamed"));
}

QTEST_MAIN(TestConnectView)
#include "tst_connectview.moc"
