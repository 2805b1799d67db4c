#pragma once

#include <QWidget>
#include <QtGlobal>

#include <functional>

class QLabel;
class QProgressBar;
class QString;
class QVBoxLayout;
class QWidget;

namespace quilp {

// The frame of a page shown over another in the same window: an app bar with the way back
// ("back", closes the page unless `busy` says it is working) and the title, then a scrolling body
// centred and at most `maxWidth` wide. Returns the body's layout; its widget is the parent for
// the page's controls.
QVBoxLayout* buildSubPage(QWidget* page, const QString& title, std::function<bool()> busy,
                          int maxWidth = QWIDGETSIZE_MAX);

// The thin indeterminate bar a page shows while it works.
QProgressBar* busyBar(QWidget* parent);

// A wrapped line of secondary text.
QLabel* mutedText(const QString& text, QWidget* parent);

}  // namespace quilp
