#pragma once

#include <QObject>

namespace quilp {

// Every label and tooltip of the application shows its text as written. The texts come from
// clips, notes, file names and servers; Qt would render one that looks like markup, and an
// <img src="file:…"> in a note title would read a local file into the window.
class PlainTextLabels : public QObject {
    Q_OBJECT
public:
    // Watches every widget of the application from now on.
    static void install(QObject* application);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

}  // namespace quilp
