/*
 * Drives a SettingsView over an AppModel built from ScreenFixture parts and finds its widgets by
 * object name, so renaming a widget breaks these tests. It checks the connection rows and their
 * removal behind a confirmation box, and that Add connection opens the connect sheet. It also
 * checks two preferences that follow the model both ways, plus the version label and links. The
 * preference tests build a second AppModel from the same fixture parts to show the last value was
 * stored.
 */
#include "app/connect/ConnectView.h"
#include "app/model/AppModel.h"
#include "app/settings/SettingsView.h"
#include "app/widgets/ElidedLabel.h"
#include "tests/app/doubles/ScreenFixture.h"
#include "tests/app/doubles/UrlRecorder.h"
#include "tests/support/RunAsync.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <functional>

using namespace brisquel;
using namespace brisquel::test;

namespace {

// Collects, row by row in findChildren order, the text of the ElidedLabel with the given object
// name in each connection row.
QStringList rowTexts(SettingsView &view, const char *label)
{
    QStringList texts;
    for (QWidget *row : view.findChildren<QWidget *>(QStringLiteral("connectionRow")))
        texts << row->findChild<ElidedLabel *>(QLatin1String(label))->text();
    return texts;
}

} // namespace

class TestSettingsView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listsAndRemovesConnections();
    void addConnectionOpensTheConnectForm();
    void menuBarSwitchFollowsAndSetsThePreference();
    void partsInFlightFollowsAndSetsThePreference();
    void linksAndVersion();
};

void TestSettingsView::listsAndRemovesConnections()
{
    ScreenFixture fixture;
    AppModel model(fixture.parts());
    // A model with no connections gives no rows but still offers the add button.
    SettingsView empty(model);
    QVERIFY(empty.findChildren<QWidget *>(QStringLiteral("connectionRow")).isEmpty());
    QVERIFY(empty.findChild<QPushButton *>(QStringLiteral("addConnection")));

    // Both connections point at an unreachable endpoint, so nothing here talks to a server.
    const ConnectionConfig first =
        ScreenFixture::addConnection(model, QStringLiteral("Photos"), ScreenFixture::unreachable);
    const ConnectionConfig second =
        ScreenFixture::addConnection(model, QStringLiteral("Backups"), ScreenFixture::unreachable);
    SettingsView view(model);
    view.show();
    // Rows follow the order the connections were added. The detail line is "MinIO or custom S3", a
    // middle dot, then the bucket.
    QCOMPARE(rowTexts(view, "name"), (QStringList{"Photos", "Backups"}));
    QCOMPARE(rowTexts(view, "detail"),
             (QStringList{QStringLiteral("MinIO or custom S3 \u00b7 ") + first.bucket,
                          QStringLiteral("MinIO or custom S3 \u00b7 ") + second.bucket}));

    // Removing the selected connection selects the first one left.
    QCOMPARE(model.selectedID(), std::optional<QUuid>(second.id));
    // The second row is Backups, the connection the model has selected.
    QWidget *backups = view.findChildren<QWidget *>(QStringLiteral("connectionRow")).at(1);
    auto *remove = backups->findChild<QToolButton *>(QStringLiteral("remove"));
    QCOMPARE(remove->accessibleName(), QStringLiteral("Remove"));
    QCOMPARE(backups->findChild<QToolButton *>(QStringLiteral("edit"))->accessibleName(), QStringLiteral("Edit"));
    // Removal asks first; Cancel and Escape keep the connection and its keys.
    for (const auto &answer :
         {std::function<void(QMessageBox *)>([](QMessageBox *box) {
              // Cancel is the button named cancelRemove; the second answer dismisses the box with
              // Escape instead.
              QTest::mouseClick(box->findChild<QPushButton *>("cancelRemove"), Qt::LeftButton);
          }),
          std::function<void(QMessageBox *)>([](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); })}) {
        QTest::mouseClick(remove, Qt::LeftButton);
        auto *box = view.findChild<QMessageBox *>(QStringLiteral("removeConnectionConfirmation"));
        QVERIFY(box && box->isVisible());
        answer(box);
        // The box goes away after the answer, so this waits for it. Then both connections and the
        // second one's stored keys must still be there.
        QTRY_VERIFY(!view.findChild<QMessageBox *>(QStringLiteral("removeConnectionConfirmation")));
        QCOMPARE(model.connections().size(), 2);
        QVERIFY(runAsync(model.credentials().load(second.id)).has_value());
    }
    // This time the removal is confirmed. The model drops the connection, selects Photos and
    // removes the keys; the removals may finish later, hence the polling checks.
    QTest::mouseClick(remove, Qt::LeftButton);
    QTest::mouseClick(view.findChild<QPushButton *>(QStringLiteral("confirmRemove")), Qt::LeftButton);
    QTRY_COMPARE(model.connections().size(), 1);
    QCOMPARE(model.selectedID(), std::optional<QUuid>(first.id));
    QCOMPARE(rowTexts(view, "name"), QStringList{"Photos"});
    QTRY_VERIFY(ScreenFixture::credentialRemoved(model, second.id));
}

void TestSettingsView::addConnectionOpensTheConnectForm()
{
    ScreenFixture fixture;
    AppModel model(fixture.parts());
    SettingsView view(model);
    view.show();
    QTest::mouseClick(view.findChild<QPushButton *>(QStringLiteral("addConnection")), Qt::LeftButton);
    auto *sheet = view.findChild<QDialog *>(QStringLiteral("connectSheet"));
    QVERIFY(sheet && sheet->isVisible());
    QVERIFY(sheet->findChild<ConnectView *>());
    // The sheet must be at least 460 pixels wide.
    QVERIFY(sheet->minimumWidth() >= 460);
}

void TestSettingsView::menuBarSwitchFollowsAndSetsThePreference()
{
    // The inner block destroys the first model and view before a second model is built from the
    // same parts, so the checks after it see only what was stored.
    ScreenFixture fixture;
    {
        AppModel model(fixture.parts());
        SettingsView view(model);
        auto *toggle = view.findChild<QCheckBox *>(QStringLiteral("menuBarEnabled"));
        QCOMPARE(toggle->text(), QStringLiteral("Show Brisquel in the system tray"));
        // Off at first. Clicking sets the model, setting the model moves the toggle back, and the
        // last click leaves it on for the restarted model.
        QVERIFY(!toggle->isChecked());
        toggle->click();
        QVERIFY(model.menuBarEnabled());
        model.setMenuBarEnabled(false);
        QVERIFY(!toggle->isChecked());
        toggle->click();
    }
    AppModel restarted(fixture.parts());
    QVERIFY(restarted.menuBarEnabled());
    SettingsView view(restarted);
    QVERIFY(view.findChild<QCheckBox *>(QStringLiteral("menuBarEnabled"))->isChecked());
}

void TestSettingsView::partsInFlightFollowsAndSetsThePreference()
{
    ScreenFixture fixture;
    {
        AppModel model(fixture.parts());
        SettingsView view(model);
        auto *parts = view.findChild<QSpinBox *>(QStringLiteral("partsInFlight"));
        QVERIFY(parts);
        // The label is looked up through the form layout, so it must be the row's own label, not
        // just any label with that text.
        const auto *form = qobject_cast<QFormLayout *>(parts->parentWidget()->layout());
        QCOMPARE(qobject_cast<QLabel *>(form->labelForField(parts))->text(),
                 QStringLiteral("Parts in flight per large upload"));
        // Range 1 to 8, starting at 1. The last value set, 6, is what the restarted model and a
        // new view show.
        QCOMPARE(parts->minimum(), 1);
        QCOMPARE(parts->maximum(), 8);
        QCOMPARE(parts->value(), 1);
        parts->setValue(4);
        QCOMPARE(model.partsInFlight(), 4);
        model.setPartsInFlight(2);
        QCOMPARE(parts->value(), 2);
        parts->setValue(6);
    }
    AppModel restarted(fixture.parts());
    QCOMPARE(restarted.partsInFlight(), 6);
    SettingsView view(restarted);
    QCOMPARE(view.findChild<QSpinBox *>(QStringLiteral("partsInFlight"))->value(), 6);
}

void TestSettingsView::linksAndVersion()
{
    ScreenFixture fixture;
    AppModel model(fixture.parts());
    UrlRecorder links;
    // Both schemes go to the recorder's open slot. The scope guard unsets them when the test
    // returns, even after a failed check.
    for (const QString &scheme : {QStringLiteral("https"), QStringLiteral("mailto")})
        QDesktopServices::setUrlHandler(scheme, &links, "open");
    const auto restore = qScopeGuard([] {
        for (const QString &scheme : {QStringLiteral("https"), QStringLiteral("mailto")})
            QDesktopServices::unsetUrlHandler(scheme);
    });

    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3"));
    SettingsView view(model);
    view.show();
    QCOMPARE(view.findChild<QLabel *>(QStringLiteral("version"))->text(), QStringLiteral("1.2.3"));
    for (const char *name : {"sendFeedback", "support", "privacyPolicy"}) {
        auto *label = view.findChild<QLabel *>(QLatin1String(name));
        // Each link is activated with empty text, so the URL opened must come from the view, not
        // from the label's link.
        Q_EMIT label->linkActivated(QString());
    }
    QCOMPARE(links.opened.size(), 3);
    // The feedback link is a mailto URL whose query, fully encoded, is the subject with its space
    // as %20.
    QCOMPARE(links.opened.at(0).scheme(), QStringLiteral("mailto"));
    QCOMPARE(links.opened.at(0).query(QUrl::FullyEncoded), QStringLiteral("subject=Brisquel%20beta"));
    QCOMPARE(links.opened.at(1), SettingsView::supportURL);
    QCOMPARE(links.opened.at(2), SettingsView::privacyURL);

    // With no application version set, a new view's label is empty.
    QCoreApplication::setApplicationVersion(QString());
    SettingsView unversioned(model);
    QCOMPARE(unversioned.findChild<QLabel *>(QStringLiteral("version"))->text(), QString());
}

QTEST_MAIN(TestSettingsView)
#include "tst_settingsview.moc"
