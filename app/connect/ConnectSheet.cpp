/*
 * Wraps a connect form in a modal sheet that the form closes itself. openFormSheet gives the form
 * factory a done callback before the sheet exists. It fills a shared guarded slot once the sheet
 * is made, so the callback finds the sheet later and does nothing if the sheet is gone.
 */
#include "app/connect/ConnectSheet.h"

#include "app/connect/ConnectView.h"
#include "app/widgets/Sheet.h"

#include <QPointer>
#include <memory>

namespace brisquel {

namespace {

// The form's onDone closes the sheet; the sheet does not exist yet when the form is made.
Sheet *openFormSheet(const std::function<ConnectView *(std::function<void()>)> &makeForm, const char *objectName,
                     QWidget *parent)
{
    // Shared so that the callback and this function fill and read the same slot. The QPointer
    // turns null if the sheet is deleted before the form calls back.
    auto sheetRef = std::make_shared<QPointer<Sheet>>();
    ConnectView *form = makeForm([sheetRef] {
        if (*sheetRef)
            (*sheetRef)->accept();
    });
    auto *sheet = new Sheet(form, form->windowTitle(), QSize(460, 0), parent);
    sheet->setObjectName(QLatin1String(objectName));
    *sheetRef = sheet;
    sheet->open();
    return sheet;
}

} // namespace

Sheet *openConnectSheet(AppModel &model, QWidget *parent)
{
    // Only the factory differs between the two sheets; each gets its own object name.
    return openFormSheet([&model](std::function<void()> onDone) { return new ConnectView(model, std::move(onDone)); },
                         "connectSheet", parent);
}

Sheet *openEditConnectionSheet(AppModel &model, const ConnectionConfig &connection, QWidget *parent)
{
    return openFormSheet(
        [&](std::function<void()> onDone) { return new ConnectView(model, connection, std::move(onDone)); },
        "editConnectionSheet", parent);
}

} // namespace brisquel
