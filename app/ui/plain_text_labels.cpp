#include "ui/plain_text_labels.h"

#include <QEvent>
#include <QLabel>

namespace quilp {

void PlainTextLabels::install(QObject* application) {
    if (application->findChild<PlainTextLabels*>(QString(), Qt::FindDirectChildrenOnly) ==
        nullptr) {
        application->installEventFilter(new PlainTextLabels(application));
    }
}

bool PlainTextLabels::eventFilter(QObject* watched, QEvent* event) {
    // A label is polished before it first shows; setting the format then also re-reads the text
    // it already holds.
    if (event->type() == QEvent::Polish) {
        if (auto* label = qobject_cast<QLabel*>(watched);
            label != nullptr && label->textFormat() == Qt::AutoText) {
            label->setTextFormat(Qt::PlainText);
        }
    }
    return false;
}

}  // namespace quilp
