#include "app/connect/ConnectSheet.h"

#include "app/connect/ConnectView.h"
#include "app/widgets/Sheet.h"

#include <QPointer>
#include <memory>

namespace brisquel {

Sheet *openConnectSheet(AppModel &model, QWidget *parent)
{
    auto sheetRef = std::make_shared<QPointer<Sheet>>();
    auto *form = new ConnectView(model, [sheetRef] {
        if (*sheetRef)
            (*sheetRef)->accept();
    });
    auto *sheet = new Sheet(form, form->windowTitle(), QSize(460, 0), parent);
    sheet->setObjectName(QStringLiteral("connectSheet"));
    *sheetRef = sheet;
    sheet->open();
    return sheet;
}

} // namespace brisquel
