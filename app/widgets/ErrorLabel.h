#pragma once

class QLabel;
class QWidget;

namespace brisquel {

// A label for a failure's message: red callout text, wrapped and selectable, shown as plain
// text because messages quote what servers say.
QLabel *newErrorLabel(QWidget *parent);

} // namespace brisquel
