#pragma once

class QWidget;

namespace brisquel {

class AppModel;
class Sheet;

// Opens a fresh connect form in a sheet over the parent's window. The sheet closes once the
// connection is added, or when the user dismisses it.
Sheet *openConnectSheet(AppModel &model, QWidget *parent);

} // namespace brisquel
