/*
 * Tests LocalTree::walkNow, which turns chosen local files and folders into upload keys under a
 * prefix. It also collects folder markers for empty folders, the prefixes the uploads land in, and
 * messages for entries it could not read. build() makes each tree in a QTemporaryDir from text
 * lines, and walkNow runs synchronously, so each test builds, walks once and compares the
 * resulting fields. The cases cover key layout, symbolic links, special files and unreadable
 * entries; the last switches to an unprivileged user when run as root.
 */
#include "app/commands/LocalTree.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace brisquel;

namespace {

// Builds a tree from lines: "a/b.txt" a file, "a/empty/" a folder, "a/l -> target" a symbolic
// link to target (relative to the link's folder, or absolute when it starts with "/").
void build(const QString &root, const QStringList &entries)
{
    for (const QString &entry : entries) {
        // " -> " marks a link, and mid(arrow + 4) skips that four-character separator to get the
        // target.
        const qsizetype arrow = entry.indexOf(QLatin1String(" -> "));
        const QString path = root + '/' + (arrow < 0 ? entry : entry.first(arrow));
        // Parent folders are made first, so an entry can sit at any depth without listing its
        // folders.
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (arrow >= 0) {
            // The target text is stored as given, so a relative target resolves from the link's
            // own folder.
            QVERIFY(QFile::link(entry.mid(arrow + 4), path));
        } else if (entry.endsWith('/')) {
            QVERIFY(QDir().mkpath(path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Each file holds its own entry text, so no file is empty.
            file.write(entry.toUtf8());
        }
    }
}

QStringList keysOf(const LocalTree &tree)
{
    QStringList keys;
    for (const UploadItem &file : tree.files)
        keys.append(file.key);
    return keys;
}

} // namespace

class LocalTreeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keysKeepRelativePaths_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("chosen"); // relative to the root
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("markers");

        // Chosen files keep the order they were chosen in, while keys from inside a folder come
        // out sorted, hidden files included.
        QTest::newRow("files") << QStringList{"a.txt", "b.txt"} << QStringList{"b.txt", "a.txt"}
                               << QStringList{"in/b.txt", "in/a.txt"} << QStringList{};
        QTest::newRow("folder tree") << QStringList{"photos/2024/x.jpg", "photos/top.jpg", "photos/.hidden"}
                                     << QStringList{"photos"}
                                     << QStringList{"in/photos/.hidden", "in/photos/2024/x.jpg", "in/photos/top.jpg"}
                                     << QStringList{};
        // Markers go only to folders with no files at any depth: deep/ holds only er/, so just
        // in/d/deep/er/ is marked; d/ itself holds f.txt.
        QTest::newRow("empty subfolders") << QStringList{"d/f.txt", "d/empty/", "d/deep/er/"} << QStringList{"d"}
                                          << QStringList{"in/d/f.txt"} << QStringList{"in/d/deep/er/", "in/d/empty/"};
        QTest::newRow("empty chosen folder")
            << QStringList{"nothing/"} << QStringList{"nothing"} << QStringList{} << QStringList{"in/nothing/"};
        QTest::newRow("names kept as they are")
            << QStringList{"s p/ä #1?.txt"} << QStringList{"s p"} << QStringList{"in/s p/ä #1?.txt"} << QStringList{};
        // Links: a file inside is taken under the link's name; anything else is not followed.
        QTest::newRow("links") << QStringList{"t/real.txt",       "t/sub/inside -> ../real.txt",
                                              "t/loop -> ..",     "t/self -> .",
                                              "t/dirlink -> sub", "t/dangling -> nowhere",
                                              "outside.txt",      "t/out -> ../outside.txt"}
                               << QStringList{"t"} << QStringList{"in/t/real.txt", "in/t/sub/inside"} << QStringList{};
        // With its only link pointing outside, the folder counts as empty and gets a marker.
        QTest::newRow("folder of links out only") << QStringList{"o.txt", "only/l -> ../o.txt"} << QStringList{"only"}
                                                  << QStringList{} << QStringList{"in/only/"};
        // A chosen link to a folder is walked, and its files are keyed under the link's name.
        QTest::newRow("chosen link to a folder") << QStringList{"real/x.txt", "alias -> real"} << QStringList{"alias"}
                                                 << QStringList{"in/alias/x.txt"} << QStringList{};
    }

    void keysKeepRelativePaths()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, markers);
        QTemporaryDir root;
        build(root.path(), entries);
        QList<QUrl> urls;
        for (const QString &item : chosen)
            urls.append(QUrl::fromLocalFile(root.filePath(item)));

        const LocalTree tree = LocalTree::walkNow(urls, "in/");
        QCOMPARE(keysOf(tree), keys);
        QStringList foundMarkers = tree.folderMarkers;
        // Sorted here because the test does not fix the order of markers.
        foundMarkers.sort();
        QCOMPARE(foundMarkers, markers);
        QCOMPARE(tree.problems, QStringList{});
        // Every source must be a regular file; isFile() follows links, so the inside link passes.
        for (const UploadItem &file : tree.files)
            QVERIFY2(QFileInfo(file.source.toLocalFile()).isFile(), qPrintable(file.source.toString()));
    }

    void listsWhereExistingKeysCanBe()
    {
        QTemporaryDir root;
        build(root.path(), {"a.txt", "b.txt", "d1/x", "d2/y"});
        const LocalTree tree =
            LocalTree::walkNow({QUrl::fromLocalFile(root.filePath("a.txt")), QUrl::fromLocalFile(root.filePath("d1")),
                                QUrl::fromLocalFile(root.filePath("b.txt")), QUrl::fromLocalFile(root.filePath("d2"))},
                               "p/");
        // The chosen files a.txt and b.txt share the prefix p/, which is listed once; each chosen
        // folder adds its own deep prefix.
        QCOMPARE(tree.flatPrefixes, QStringList{"p/"});
        QCOMPARE(tree.deepPrefixes, (QStringList{"p/d1/", "p/d2/"}));
    }

    void specialFilesAreLeftOut()
    {
        QTemporaryDir root;
        build(root.path(), {"f/plain.txt"});
        // A named pipe is neither a file nor a folder, so the walk must leave it out of the keys.
        QCOMPARE(mkfifo(QFile::encodeName(root.filePath("f/pipe")).constData(), 0600), 0);
        const LocalTree tree = LocalTree::walkNow({QUrl::fromLocalFile(root.filePath("f"))}, "");
        QCOMPARE(keysOf(tree), QStringList{"f/plain.txt"});
    }

    void unreadableEntries()
    {
        // Root reads everything: walk as nobody, as a desktop user would, in a folder nobody reaches.
        const bool privileged = geteuid() == 0;
        QTemporaryDir root(privileged ? QStringLiteral("/tmp/tst_localtree-XXXXXX")
                                      : QDir::tempPath() + "/tst_localtree-XXXXXX");
        build(root.path(), {"u/ok.txt", "u/locked/secret.txt", "u/closed.txt"});
        // Owner gets full rights and others may list and traverse, so after the switch, nobody can
        // reach u and its entries.
        const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;
        for (const QString &folder : {root.path(), root.filePath("u")})
            QVERIFY(QFile::setPermissions(folder, open));
        // ok.txt stays readable by others, while closed.txt and locked lose every permission.
        QVERIFY(QFile::setPermissions(root.filePath("u/ok.txt"), QFile::ReadOwner | QFile::ReadOther));
        QVERIFY(QFile::setPermissions(root.filePath("u/closed.txt"), {}));
        QVERIFY(QFile::setPermissions(root.filePath("u/locked"), {}));
        if (privileged) {
            // The group changes first: once the effective user is nobody, the process may no
            // longer change its group.
            QCOMPARE(setegid(65534), 0);
            QCOMPARE(seteuid(65534), 0);
        }
        const LocalTree tree = LocalTree::walkNow({QUrl::fromLocalFile(root.filePath("u"))}, "");
        if (privileged) {
            // The user goes back to root first, since only root may then restore the group.
            QCOMPARE(seteuid(0), 0);
            QCOMPARE(setegid(0), 0);
        }
        // Opened again so QTemporaryDir can remove the folder and its file.
        QFile::setPermissions(root.filePath("u/locked"), open);

        // The unreadable file stays, so its transfer fails on its own row with the reason.
        QCOMPARE(keysOf(tree), (QStringList{"u/closed.txt", "u/ok.txt"}));
        QCOMPARE(tree.folderMarkers, QStringList{});
        // Only the locked folder is a problem; closed.txt fails later, when its transfer runs.
        QCOMPARE(tree.problems.size(), 1);
        QCOMPARE(tree.problems.first(),
                 QStringLiteral("Could not read the folder “%1”: Permission denied.").arg(root.filePath("u/locked")));
    }
};

QTEST_GUILESS_MAIN(LocalTreeTest)
#include "tst_localtree.moc"
