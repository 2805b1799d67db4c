#pragma once

#include <QCoroTask>
#include <QStringList>

class QWidget;

namespace quilp {

class DesktopChannel;

// The application's entry: picks the process mode from the arguments (without the program path)
// and builds that mode's interface inside the host's window. It never fails: every start-up
// error ends on the start-failure page. The channel is this process's line to the host.
QCoro::Task<> runApplication(QStringList arguments, QWidget* window, DesktopChannel* channel);

// The per-user application-support folder the platform gives this application.
QString applicationSupportDirectory();

}  // namespace quilp
