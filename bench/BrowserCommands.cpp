#include "bench/BrowserCommands.h"

#include "app/browser/BrowserListing.h"
#include "app/browser/BrowserView.h"
#include "bench/EventLoopStallMonitor.h"

#include <QComboBox>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QWidgetAction>
#include <chrono>
#include <stdexcept>

using namespace std::chrono_literals;

namespace brisquel::BrowserCommands {

namespace {

// Windows stay on screen a little after each step, so that what the step changed is painted.
constexpr auto settle = 20ms;
constexpr auto poll = 5ms;

} // namespace

QCoro::Task<QList<MicroBench::Figure>> browse(BenchModel &bench, qint64 expectedEntries)
{
    EventLoopStallMonitor monitor;
    QElapsedTimer clock;
    std::optional<qint64> firstPageNs;

    // Fonts and the style load with the first window the app shows, long before a folder opens.
    {
        QComboBox first;
        first.addItem(QStringLiteral("Name"));
        first.show();
        co_await QCoro::sleepFor(settle);
    }

    BrowserView view(bench.connectionID(), bench.model());
    BrowserListing &listing = view.listing();
    const auto noteFirstPage = [&] {
        if (!firstPageNs && listing.rowCount() > 0)
            firstPageNs = clock.nsecsElapsed();
    };
    QObject::connect(&listing, &QAbstractItemModel::modelReset, &view, noteFirstPage);
    QObject::connect(&listing, &QAbstractItemModel::rowsInserted, &view, noteFirstPage);
    view.resize(1000, 700);
    monitor.start();
    clock.start();
    view.show();

    while (view.isLoading() || !firstPageNs) {
        if (view.error())
            throw std::runtime_error("the browser failed: " + view.error()->toStdString());
        co_await QCoro::sleepFor(poll);
    }
    const qint64 loadedNs = clock.nsecsElapsed();
    if (listing.rowCount() != expectedEntries)
        throw std::runtime_error("the browser shows " + std::to_string(listing.rowCount()) + " entries instead of "
                                 + std::to_string(expectedEntries));

    // The sort picker lives in the tools the window places, not among the browser's children.
    auto *picker = view.tools().sort->defaultWidget()->findChild<QComboBox *>(QStringLiteral("sortPicker"));
    if (!picker)
        throw std::runtime_error("the browser has no sort picker");
    for (int step = 1; step <= picker->count(); ++step) {
        picker->setCurrentIndex(step % picker->count());
        co_await QCoro::sleepFor(settle);
    }
    monitor.stop();

    co_return QList<MicroBench::Figure>{
        {QStringLiteral("browser: first page shown"), *firstPageNs / 1e6, QStringLiteral("ms")},
        {QStringLiteral("browser: whole folder loaded"), loadedNs / 1e9, QStringLiteral("s")},
        {QStringLiteral("longest event-loop stall"), monitor.longestStallMs(), QStringLiteral("ms")},
        {QStringLiteral("main-thread CPU within that stall"), monitor.longestStallCpuMs(), QStringLiteral("ms")},
        {QStringLiteral("that stall began after"), monitor.longestStallStartMs(), QStringLiteral("ms")},
    };
}

} // namespace brisquel::BrowserCommands
