#pragma once

#include <QList>
#include <QString>

#include <optional>

class QWidget;

namespace quilp::test {

// The part of a line a user would read as English: a Latin line with a word outside the
// allowed names, or a run of three such words inside a Chinese line. A line below a Chinese one
// is its detail (a service's or the system's own words) and passes. None when the text passes.
std::optional<QString> englishIn(const QString& text);

// One text a user can see, and where: the window, the widget's class and object name.
struct SeenText {
    QString where;
    QString text;
};

// Every text the visible widgets of the window show: labels, buttons, placeholders, tool tips,
// window titles, list and combo items, headers, tabs and group titles.
QList<SeenText> visibleTexts(QWidget* window);

}  // namespace quilp::test
