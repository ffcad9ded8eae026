#include "app/shell/BrisquelApp.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brisquel"));
    QApplication::setApplicationVersion(QStringLiteral(BRISQUEL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("com.pelmorasket.brisquel"));
    // The installed icon when there is one, else the built-in artwork (a build run in place).
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("com.pelmorasket.brisquel"),
                                                 QIcon(QStringLiteral(":/brisquel/com.pelmorasket.brisquel.svg"))));

    brisquel::BrisquelApp brisquel(brisquel::AppModel::standardParts());
    brisquel.showMainWindow();
    return application.exec();
}
