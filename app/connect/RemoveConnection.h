#pragma once

class QMessageBox;
class QWidget;

namespace brisquel {

class AppModel;
struct ConnectionConfig;

// Asks before a connection goes: its keys leave the keychain for good, and the user may hold
// the secret nowhere else. "Remove" removes it; "Cancel", Escape or closing the box changes
// nothing. Named "removeConnectionConfirmation" (buttons "confirmRemove", "cancelRemove").
QMessageBox *confirmRemoveConnection(AppModel &model, const ConnectionConfig &connection, QWidget *parent);

} // namespace brisquel
