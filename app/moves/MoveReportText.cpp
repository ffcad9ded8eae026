/*
 * Turns a MoveReport into the message shown after a move or copy. A refusal passes straight
 * through as the summary, and a complete run yields nothing. Otherwise the summary is built from
 * one sentence per fact: how far the run got, what was left behind, and what vanished. The details
 * list the error first, then the keys still in place, then the keys that vanished. The mode picks
 * "moved" or "copied" wording throughout.
 */
#include "app/moves/MoveReportText.h"

#include <QLocale>

namespace brisquel {

namespace {

// One gives "1 item"; any other count, zero included, is locale-formatted, e.g. 1200 gives "1,200
// items" in an English locale.
QString items(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 item") : QLocale().toString(count) + QStringLiteral(" items");
}

} // namespace

std::optional<MoveMessage> describeMoveReport(const MoveReport &report, MoveJob::Mode mode)
{
    // The refusal is checked before completeness, so it is reported whatever the rest of the
    // report says, and it carries no details.
    if (report.refusal)
        return MoveMessage{*report.refusal, {}};
    if (report.isComplete())
        return std::nullopt;

    const bool moving = mode == MoveJob::Mode::move;
    const QString done = moving ? QStringLiteral("moved") : QStringLiteral("copied");
    MoveMessage message;
    QStringList sentences;
    if (report.failure) {
        // A cancelled run gets "Stopped after" wording and no error detail; any other failure kind
        // says "Could not finish" and adds its description as the first detail.
        const bool cancelled = report.failure->kind() == StorageError::Kind::cancelled;
        const QString doneCount = QLocale().toString(report.done.size());
        // Example: 3 done of 10 while copying gives "Could not finish: 3 of 10 items copied."
        sentences.append((cancelled ? QStringLiteral("Stopped after %1 of %2 %3.")
                                    : QStringLiteral("Could not finish: %1 of %2 %3."))
                             .arg(doneCount, items(report.total), done));
        const qsizetype left = report.left.size();
        if (left == 1)
            sentences.append(moving ? QStringLiteral("The other item is still where it was.")
                                    : QStringLiteral("The other item was not copied."));
        else if (left > 1)
            sentences.append((moving ? QStringLiteral("The other %1 are still where they were.")
                                     : QStringLiteral("The other %1 were not copied."))
                                 .arg(items(left)));
        if (!cancelled)
            message.details.append(report.failure->errorDescription());
    }
    // Vanished keys are reported with or without a failure, so a run that only lost items to
    // something else still gets a message.
    if (report.vanished.size() == 1)
        sentences.append(
            QStringLiteral("1 item disappeared before it could be %1: something else moved or deleted it.").arg(done));
    else if (report.vanished.size() > 1)
        sentences.append(QStringLiteral("%1 disappeared before they could be %2: something else moved or deleted them.")
                             .arg(items(report.vanished.size()), done));
    message.summary = sentences.join(QLatin1Char(' '));
    // Each key goes on its own line under its heading, after the failure's description when there
    // is one.
    if (!report.left.isEmpty())
        message.details.append(QStringLiteral("Still in place:\n") + report.left.join(QLatin1Char('\n')));
    if (!report.vanished.isEmpty())
        message.details.append(QStringLiteral("Disappeared:\n") + report.vanished.join(QLatin1Char('\n')));
    return message;
}

} // namespace brisquel
