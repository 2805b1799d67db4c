/*
 * Runs text recognition off the UI thread. An accepted call starts one worker, which recognizes
 * the captured bytes and queues the outcome back to this object's thread, where the reply is sent.
 * workers_ holds the threads until they finish, and only this object's thread changes it, so it
 * needs no lock.
 */
#include "ocr_methods.h"

#include "text_recognizer.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <algorithm>

namespace quilp::host {

namespace {

const QString kOcrError = QStringLiteral("ocr_error");
const QString kOcrMessage = QStringLiteral("无法识别截图文字，请检查 Windows 中英语言包");

struct Outcome {
    QString text;
    bool failed = false;
};

}  // namespace

OcrMethods::OcrMethods(std::shared_ptr<const TextRecognizer> recognizer)
    : recognizer_(std::move(recognizer)) {}

// wait() runs no event loop, so queued finished handlers cannot shrink workers_ during this walk.
OcrMethods::~OcrMethods() {
    for (QThread* worker : workers_) {
        worker->wait();
        delete worker;
    }
}

bool OcrMethods::handle(const QString& method, const Value& argument, const MethodReply& reply) {
    if (method != QLatin1String("ocrImage")) {
        return false;
    }
    const QByteArray bytes = argument.toBytes();
    // Exactly 20971520 bytes still pass. A rejected image returns true as well, since the method
    // name is owned here and the call has been answered.
    if (!argument.isBytes() || bytes.isEmpty() || bytes.size() > kMaxImageBytes) {
        reply.error(QStringLiteral("invalid_image"), QStringLiteral("图片为空或超过 20 MB"));
        return true;
    }
    QPointer<OcrMethods> self(this);
    QThread* worker = QThread::create([recognizer = recognizer_, bytes, self, reply] {
        Outcome outcome;
        try {
            outcome.text = recognizer->recognize(bytes);
        } catch (...) {
            outcome.failed = true;  // every cause reaches the caller as the one message
        }
        QMetaObject::invokeMethod(
            self,
            [reply, outcome] {
                if (outcome.failed) {
                    reply.error(kOcrError, kOcrMessage);
                } else {
                    reply.success(outcome.text);
                }
            },
            Qt::QueuedConnection);
    });
    workers_.push_back(worker);
    connect(worker, &QThread::finished, this, [this, worker] {
        workers_.erase(std::remove(workers_.begin(), workers_.end(), worker), workers_.end());
        worker->deleteLater();
    });
    worker->start();
    return true;
}

}  // namespace quilp::host
