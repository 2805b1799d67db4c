#include "shell/main.h"

#include "shell/marrowby.h"
#include "shell/start_failure_page.h"

#include "common/errors.h"
#include "store/storage_location.h"
#include "store/store.h"

#include <QCoroFuture>
#include <QLayout>
#include <QPointer>
#include <QStandardPaths>
#include <QWidget>

namespace quilp {

namespace {

void setRoot(QWidget* window, QWidget* root) {
    QLayout* layout = window->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    layout->addWidget(root);
}

QCoro::Task<> runMainProcess(QStringList arguments, QPointer<QWidget> window) {
    window->setWindowTitle(QStringLiteral("Quilp"));
    window->resize(1100, 720);
    window->setMinimumSize(420, 500);

    const StorageLocation location = StorageLocation::stable(applicationSupportDirectory());
    const QString databasePath = location.resolveDatabasePath();
    std::shared_ptr<ClipStore> store = co_await ClipStore::open(databasePath);
    const bool startHidden = arguments.contains(QStringLiteral("--hidden"));
    if (window) {
        setRoot(window, new Marrowby(std::move(store), location, startHidden));
    }
}

}  // namespace

QString applicationSupportDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QCoro::Task<> runApplication(QStringList arguments, QWidget* window, DesktopChannel* channel) {
    Q_UNUSED(channel);  // the desktop controller takes it over
    QPointer<QWidget> guarded(window);
    std::exception_ptr failure;
    try {
        co_await runMainProcess(std::move(arguments), guarded);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && guarded) {
        setRoot(guarded, new StartFailurePage(describeError(failure)));
        guarded->show();
    }
}

}  // namespace quilp
