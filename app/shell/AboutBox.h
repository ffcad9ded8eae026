#pragma once

class QDialog;
class QWidget;

namespace brisquel {

// Help → About: the application's name, icon and version, its licence, and the support,
// privacy and feedback links. A small window over parent's ("aboutBox"); Close, Escape or
// Ctrl+W close it.
QDialog *showAbout(QWidget *parent);

} // namespace brisquel
