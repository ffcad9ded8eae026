/*
 * Searches files for the suite's test secrets, so a run fails when any secret was written to disk.
 * needles builds one matcher per text and encoding: UTF-8, UTF-16LE and UTF-16BE, for every listed
 * secret and for the bare prefix. findIn streams a file through all matchers in 4 MiB blocks and
 * reports each description found once. The tests search the files under the run's home and the
 * ctest log. findsPlantedSecrets checks the search itself on files it writes.
 */
#include "tests/support/TestSecrets.h"

#include <QByteArrayMatcher>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

#include <algorithm>

using namespace brisquel::test;

namespace {

struct Needle {
    QString description; // never the secret itself: this text goes into the log
    QByteArrayMatcher matcher;
};

// Each UTF-16 code unit becomes two bytes, with no byte-order mark. For example, 'A' (0x0041)
// gives 41 00 little-endian and 00 41 big-endian.
QByteArray utf16(const QString &text, bool bigEndian)
{
    QByteArray bytes;
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xff);
        bytes += bigEndian ? QByteArray{&high, 1} + QByteArray{&low, 1} : QByteArray{&low, 1} + QByteArray{&high, 1};
    }
    return bytes;
}

// Every listed secret and the bare prefix (which catches secrets made up outside the list), as
// UTF-8 and as the UTF-16 that QString serialisations and binary property lists use.
QList<Needle> needles()
{
    QList<Needle> result;
    const QString prefix = QLatin1String(testSecretPrefix);
    QStringList texts = testSecrets();
    // The bare prefix also matches secrets made outside the list.
    texts << prefix;
    for (const QString &text : std::as_const(texts)) {
        // Only the part after the prefix is quoted, so the whole secret never appears in a
        // description.
        const QString name = text == prefix ? QStringLiteral("the test secret prefix")
                                            : QStringLiteral("test secret \"%1\"").arg(text.mid(prefix.size()));
        result.append({name + QStringLiteral(" (UTF-8)"), QByteArrayMatcher(text.toUtf8())});
        result.append({name + QStringLiteral(" (UTF-16LE)"), QByteArrayMatcher(utf16(text, false))});
        result.append({name + QStringLiteral(" (UTF-16BE)"), QByteArrayMatcher(utf16(text, true))});
    }
    return result;
}

// Descriptions of the needles found in the file; a file that is gone by now holds nothing.
QStringList findIn(const QString &path, const QList<Needle> &needles)
{
    QFile file(path);
    // An existing file that cannot be read is reported as a finding with the error.
    if (!file.open(QIODevice::ReadOnly))
        return file.exists() ? QStringList{path + QStringLiteral(": cannot read: ") + file.errorString()}
                             : QStringList{};
    qsizetype longest = 0;
    for (const Needle &needle : needles)
        longest = std::max(longest, needle.matcher.pattern().size());

    QStringList found;
    QByteArray window;
    while (!file.atEnd()) {
        // Keep the tail of the previous block so a secret split across two blocks is still found.
        window = window.right(longest - 1) + file.read(4 << 20);
        for (const Needle &needle : needles) {
            if (needle.matcher.indexIn(window) >= 0 && !found.contains(needle.description))
                found << needle.description;
        }
    }
    // The path is added only after the search, so the duplicate check compares bare descriptions.
    for (QString &description : found)
        description = path + QStringLiteral(" holds ") + description;
    return found;
}

} // namespace

class TestSecretLeaks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void homeHoldsNoSecret()
    {
        const QString home = qEnvironmentVariable("BRISQUEL_TEST_HOME");
        // Runs only when BRISQUEL_TEST_HOME names the current home, compared as canonical paths.
        if (home.isEmpty() || QDir(home).canonicalPath() != QDir(QDir::homePath()).canonicalPath())
            QSKIP("the home directory is the suite's own only when scripts/test runs it");

        const QList<Needle> all = needles();
        QStringList leaks;
        int files = 0;
        // Hidden includes dotfiles, and Subdirectories walks the whole tree.
        QDirIterator it(home, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            leaks << findIn(it.next(), all);
            ++files;
        }
        QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(QLatin1Char('\n'))));
        qInfo("searched %d files under the run's home directory", files);
    }

    void testLogHoldsNoSecret()
    {
        const QString log = qEnvironmentVariable("BRISQUEL_TEST_LOG");
        if (log.isEmpty() || !QFile::exists(log))
            QSKIP("no log of a running ctest to search");
        const QStringList leaks = findIn(log, needles());
        QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(QLatin1Char('\n'))));
    }

    // The search itself: a secret split across two blocks, one in UTF-16, and a near miss.
    void findsPlantedSecrets()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString secret = testSecret("keychain-first");
        const QString planted = dir.filePath(QStringLiteral("planted")), clean = dir.filePath(QStringLiteral("clean"));
        QFile file(planted);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The UTF-8 secret starts 5 bytes before the end of the first 4 MiB block, so it is split
        // across two blocks. A UTF-16BE copy follows it.
        file.write(QByteArray((4 << 20) - 5, 'x') + secret.toUtf8() + utf16(secret, true));
        file.close();
        QFile nearMiss(clean);
        QVERIFY(nearMiss.open(QIODevice::WriteOnly));
        // Holds the secret without its first and last byte, and must yield no finding.
        nearMiss.write(secret.toUtf8().chopped(1).mid(1));
        nearMiss.close();

        const QStringList found = findIn(planted, needles());
        QVERIFY(found.contains(planted + QStringLiteral(" holds test secret \"keychain-first\" (UTF-8)")));
        QVERIFY(found.contains(planted + QStringLiteral(" holds test secret \"keychain-first\" (UTF-16BE)")));
        // No finding text may contain the secret itself.
        QVERIFY(!found.join(QString()).contains(secret));
        QCOMPARE(findIn(clean, needles()), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestSecretLeaks)
#include "tst_secretleaks.moc"
