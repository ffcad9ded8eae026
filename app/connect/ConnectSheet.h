#pragma once

class QWidget;

namespace brisquel {

class AppModel;
class Sheet;
struct ConnectionConfig;

// Opens a fresh connect form in a sheet over the parent's window. The sheet closes once the
// connection is added, or when the user dismisses it.
Sheet *openConnectSheet(AppModel &model, QWidget *parent);

// Opens the connect form filled in with a saved connection, to change it in place. The sheet
// closes once the changed connection is saved, or when the user dismisses it.
Sheet *openEditConnectionSheet(AppModel &model, const ConnectionConfig &connection, QWidget *parent);

} // namespace brisquel
