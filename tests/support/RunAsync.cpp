#include "tests/support/RunAsync.h"

#include <QTimer>
#include <QtGlobal>

namespace brisquel {

char *toString(const StorageError &error)
{
    static const char *const kinds[] = {
        "invalidConfig",      "accessDenied", "network",   "vendor",        "tooLarge", "keychain",
        "invalidCredentials", "noSuchBucket", "noSuchKey", "readOnlyToken", "cancelled"};
    const QString text =
        QLatin1String(kinds[static_cast<int>(error.kind())]) + QStringLiteral(": ") + error.errorDescription();
    return QTest::toString(text);
}

} // namespace brisquel

namespace brisquel::test::detail {

void spin(QEventLoop &loop, const bool &done, std::chrono::milliseconds timeout)
{
    if (done)
        return;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &loop, &QEventLoop::quit);
    watchdog.start(timeout);
    loop.exec();
    if (!done)
        qFatal("Watchdog: a coroutine was still running after %lld ms", static_cast<long long>(timeout.count()));
}

QString describe(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const StorageError &error) {
        return error.errorDescription();
    } catch (const FileError &error) {
        return error.errorDescription();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("an unknown exception");
    }
}

} // namespace brisquel::test::detail
