#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

namespace quilp {

class DesktopChannel;
class SecretStore;

// The translation window mode inside the host's window: reads the request, opens the store,
// loads the clip and shows the translation dialog. Any failure before the dialog runs is thrown
// for the start-failure page; closing the dialog closes the store and ends the process.
QCoro::Task<> openTranslationWindow(QString requestPath, QPointer<QWidget> content,
                                    DesktopChannel* channel, std::shared_ptr<SecretStore> secrets);

}  // namespace quilp
