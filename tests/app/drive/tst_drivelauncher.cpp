/*
 * Tests DriveLauncher: the text of the desktop entry it writes, with the program path quoted in
 * Exec, and the autostart file that follow creates when domains are registered and deletes when
 * there are none.
 */
#include "app/drive/DriveLauncher.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace brisquel;

class TestDriveLauncher : public QObject {
    Q_OBJECT

    QTemporaryDir m_config;

private Q_SLOTS:
    // XDG_CONFIG_HOME points at a temporary folder, so the autostart file is written there and
    // never into the user's own configuration.
    void initTestCase() { qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path())); }

    // The desktop reads Exec as one quoted argument whatever the path holds.
    void execQuotesThePath_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/usr/bin/brisquel-drive"
                               << "Exec=\"/usr/bin/brisquel-drive\"";
        QTest::newRow("space") << "/opt/my apps/brisquel-drive"
                               << "Exec=\"/opt/my apps/brisquel-drive\"";
        // Quoted for Exec (\" \$ \` \\), then each backslash escaped once more, as in any value.
        QTest::newRow("shell characters") << "/o/a\"b$c`d\\e"
                                          << "Exec=\"/o/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e\"";
    }
    void execQuotesThePath()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        const QStringList lines = DriveLauncher::desktopEntry(program).split('\n');
        QVERIFY2(lines.contains(exec), qPrintable(lines.join('\n')));
        // The text must open with the [Desktop Entry] group header.
        QCOMPARE(lines.first(), QString("[Desktop Entry]"));
    }

    void theAutostartEntryFollowsTheRegisteredDomains()
    {
        const QString entry = DriveLauncher::autostartFile();
        // The entry lives under XDG_CONFIG_HOME/autostart.
        QCOMPARE(entry, m_config.path() + "/autostart/brisquel-drive.desktop");
        // One registered domain is enough for the file to be written.
        DriveLauncher::follow({{"5B2F8C1E-0000-4000-8000-000000000001", "Photos"}}, "/bin/true");
        QVERIFY(QFileInfo::exists(entry));
        // The file is read back as INI, so its keys sit under the Desktop Entry group.
        QSettings desktop(entry, QSettings::IniFormat);
        QCOMPARE(desktop.value("Desktop Entry/Type").toString(), QString("Application"));

        // An empty domain list removes the file.
        DriveLauncher::follow({}, "/bin/true");
        QVERIFY(!QFileInfo::exists(entry));
    }
};

QTEST_GUILESS_MAIN(TestDriveLauncher)
#include "tst_drivelauncher.moc"
