#pragma once

#include "text_recognizer.h"

#include <memory>
#include <mutex>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace quilp::host {

// Tesseract with Simplified Chinese and English. Engines are expensive to start (~0.4 s, ~100 MB),
// so one finished recognition leaves its engine for the next.
class TesseractRecognizer : public TextRecognizer {
public:
    static inline const char* const kLanguages = "chi_sim+eng";

    TesseractRecognizer();
    ~TesseractRecognizer() override;

    QString recognize(const QByteArray& encodedImage) const override;

    // Tesseract puts spaces between Chinese characters; a reader expects none.
    static QString joinCjk(const QString& text);

private:
    using Engine = std::unique_ptr<tesseract::TessBaseAPI, void (*)(tesseract::TessBaseAPI*)>;
    Engine takeEngine() const;
    void returnEngine(Engine engine) const;

    mutable std::mutex mutex_;
    mutable std::vector<Engine> idle_;
};

}  // namespace quilp::host
