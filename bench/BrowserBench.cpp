// How the browser's listing model and its two views keep up with a folder of 100,000 objects
// arriving in pages of 1,000, in the order S3 lists keys (UTF-8 byte order), on the offscreen
// platform. Prints "name<TAB>value<TAB>unit" lines like brisquel-bench micro.

#include "app/browser/BrowserListing.h"
#include "app/browser/ItemRow.h"
#include "app/browser/ItemTile.h"
#include "app/browser/TileGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QTreeView>
#include <algorithm>

using namespace brisquel;

namespace {

constexpr int objectCount = 100'000;
constexpr int pageSize = 1'000;

QList<RemoteItem> listingOrder()
{
    QList<RemoteItem> items;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int n = 0; n < objectCount; ++n) {
        const QString name = QStringLiteral("photos/2024/IMG_%1.%2").arg(n).arg(n % 3 ? "jpg" : "mov");
        items.append(RemoteItem{name, false, n * 37LL, now.addSecs(-n), {}, {}});
    }
    std::sort(items.begin(), items.end(),
              [](const RemoteItem &a, const RemoteItem &b) { return a.key.toUtf8() < b.key.toUtf8(); });
    return items;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const QList<RemoteItem> items = listingOrder();

    BrowserListing listing;
    QTreeView list;
    list.setUniformRowHeights(true);
    list.setHeaderHidden(true);
    list.setRootIsDecorated(false);
    list.setItemDelegate(new ItemRow(&list));
    list.setModel(&listing);
    list.resize(800, 600);
    list.show();
    TileGrid grid;
    grid.setModel(&listing);
    grid.setItemDelegate(new ItemTile(&grid));
    grid.resize(800, 600);
    grid.show();

    for (BrowserSort sort : {BrowserSort::name, BrowserSort::date}) {
        listing.setSort(sort);
        QElapsedTimer total;
        total.start();
        qint64 worst = 0;
        for (int at = 0; at < objectCount; at += pageSize) {
            QElapsedTimer page;
            page.start();
            if (at == 0)
                listing.setItems(items.mid(at, pageSize));
            else
                listing.appendItems(items.mid(at, pageSize));
            QApplication::processEvents();
            worst = std::max(worst, page.elapsed());
        }
        const QString mode = label(sort).toLower();
        out << "browser 100k pages by " << mode << '\t' << total.elapsed() << "\tms" << Qt::endl;
        out << "browser worst page by " << mode << '\t' << worst << "\tms" << Qt::endl;
    }
    for (BrowserSort sort : {BrowserSort::size, BrowserSort::kind, BrowserSort::name}) {
        QElapsedTimer timer;
        timer.start();
        listing.setSort(sort);
        QApplication::processEvents();
        out << "browser 100k re-sort by " << label(sort).toLower() << '\t' << timer.elapsed() << "\tms" << Qt::endl;
    }
    QElapsedTimer timer;
    timer.start();
    listing.setSearch(QStringLiteral("img_77"));
    QApplication::processEvents();
    out << "browser 100k filter" << '\t' << timer.elapsed() << "\tms" << Qt::endl;
    return 0;
}
