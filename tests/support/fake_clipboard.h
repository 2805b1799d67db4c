#pragma once

#include "desktop/clipboard.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace quilp::test {

// A clipboard held in memory: tests put content in its fields and read what the app wrote.
class FakeClipboard final : public Clipboard {
public:
    std::optional<QByteArray> image;
    std::optional<QString> text;
    bool secret = false;
    int reads = 0;
    QList<QString> writtenTexts;
    QList<QByteArray> writtenImages;

    std::optional<QByteArray> readImage() override {
        ++reads;
        return image;
    }
    std::optional<QString> readText() override {
        ++reads;
        return text;
    }
    void writeText(const QString& value) override {
        writtenTexts << value;
        image.reset();
        text = value;
        secret = false;
    }
    void writeImage(const QByteArray& png) override {
        writtenImages << png;
        image = png;
        text.reset();
        secret = false;
    }
    bool holdsSecret() override { return secret; }
};

}  // namespace quilp::test
