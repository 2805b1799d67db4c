#pragma once

#include "method_group.h"

#include <QObject>

#include <memory>
#include <vector>

class QThread;

namespace quilp::host {

class TextRecognizer;

// ocrImage: each accepted image is read on its own worker thread; the reply follows on the UI
// thread when the worker is done, while the channel keeps serving other calls.
class OcrMethods : public QObject, public MethodGroup {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxImageBytes = 20 * 1024 * 1024;

    explicit OcrMethods(std::shared_ptr<const TextRecognizer> recognizer);
    // Waits for the workers still running; their calls get no reply.
    ~OcrMethods() override;

    bool handle(const QString& method, const Value& argument, const MethodReply& reply) override;

private:
    std::shared_ptr<const TextRecognizer> recognizer_;
    std::vector<QThread*> workers_;
};

}  // namespace quilp::host
