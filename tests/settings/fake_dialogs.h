#pragma once

#include "settings/dialogs.h"

#include <QCoroFuture>
#include <QFuture>
#include <QList>
#include <QStringList>

#include <optional>

namespace quilp::test {

// Answers the screens' dialogs with what the test set, and records what was asked. With a gate,
// every dialog waits for it first, so a test can look at a screen in the middle of an action.
class FakeDialogs final : public DialogFacility {
public:
    struct Notice {
        QString title;
        QString text;
        QString button;
    };
    struct Confirmation {
        QString title;
        QString text;
        QString cancel;
        QString accept;
    };

    std::optional<QString> savePath;
    std::optional<OpenedFile> openAnswer;
    std::optional<QString> folderAnswer;
    bool confirmAnswer = true;
    std::optional<QFuture<void>> gate;

    QStringList asked;  // titles of the file dialogs, in order
    QString proposedName;
    QString extension;
    QList<Confirmation> confirmations;
    QList<Notice> notices;

    QCoro::Task<std::optional<QString>> saveFile(QWidget*, QString title, QString proposed,
                                                 QString ext) override {
        asked << title;
        proposedName = proposed;
        extension = ext;
        co_await passGate();
        co_return savePath;
    }
    QCoro::Task<std::optional<OpenedFile>> openFile(QWidget*, QString title, QString ext) override {
        asked << title;
        extension = ext;
        co_await passGate();
        co_return openAnswer;
    }
    QCoro::Task<std::optional<QString>> chooseFolder(QWidget*, QString title) override {
        asked << title;
        co_await passGate();
        co_return folderAnswer;
    }
    QCoro::Task<bool> confirm(QWidget*, QString title, QString text, QString cancel,
                              QString accept) override {
        confirmations.append({title, text, cancel, accept});
        co_await passGate();
        co_return confirmAnswer;
    }
    void inform(QWidget*, const QString& title, const QString& text,
                const QString& button) override {
        notices.append({title, text, button});
    }

private:
    QCoro::Task<> passGate() {
        if (gate) {
            co_await *gate;
        }
    }
};

}  // namespace quilp::test
