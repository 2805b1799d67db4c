#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace quilp {

// The dialogs the settings and maintenance screens ask the user through: file choice,
// confirmation and a result notice. Tests answer them with their own implementation.
class DialogFacility {
public:
    struct OpenedFile {
        QString path;
        qint64 reportedSize = -1;  // the size the dialog saw, or -1 when it reports none
    };

    virtual ~DialogFacility() = default;

    // None when the user cancels.
    virtual QCoro::Task<std::optional<QString>> saveFile(QWidget* parent, QString title,
                                                         QString proposedName,
                                                         QString extension) = 0;
    virtual QCoro::Task<std::optional<OpenedFile>> openFile(QWidget* parent, QString title,
                                                            QString extension) = 0;
    virtual QCoro::Task<std::optional<QString>> chooseFolder(QWidget* parent, QString title) = 0;
    // True only when the user chose the accept button.
    virtual QCoro::Task<bool> confirm(QWidget* parent, QString title, QString text,
                                      QString cancelLabel, QString acceptLabel) = 0;
    // A notice with selectable text and one button; returns at once.
    virtual void inform(QWidget* parent, const QString& title, const QString& text,
                        const QString& buttonLabel) = 0;
};

// The Qt dialogs, each window-modal to its parent's window and never a nested event loop.
class QtDialogFacility final : public DialogFacility {
public:
    QCoro::Task<std::optional<QString>> saveFile(QWidget* parent, QString title,
                                                 QString proposedName, QString extension) override;
    QCoro::Task<std::optional<OpenedFile>> openFile(QWidget* parent, QString title,
                                                    QString extension) override;
    QCoro::Task<std::optional<QString>> chooseFolder(QWidget* parent, QString title) override;
    QCoro::Task<bool> confirm(QWidget* parent, QString title, QString text, QString cancelLabel,
                              QString acceptLabel) override;
    void inform(QWidget* parent, const QString& title, const QString& text,
                const QString& buttonLabel) override;
};

// The Qt dialogs, for screens not given another facility.
DialogFacility& qtDialogs();

}  // namespace quilp
