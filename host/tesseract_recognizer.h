#pragma once

#include "text_recognizer.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <array>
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
    static inline const char* const kChineseOnly = "chi_sim";
    static constexpr float kSecondOpinionBelow = 72;

    TesseractRecognizer();
    ~TesseractRecognizer() override;

    QString recognize(const QByteArray& encodedImage) const override;

    // Tesseract puts spaces between Chinese characters; a reader expects none.
    static QString joinCjk(const QString& text);
    // It reads the full-width punctuation of Chinese text as its ASCII look-alike.
    static QString widenCjkPunctuation(const QString& text);

private:
    enum class Model { Mixed, ChineseOnly };
    struct Line {
        QString text;
        float confidence = 0;
        bool startsParagraph = false;
        float weakestLatinWord = 100;
        QRect box;
    };
    using Engine = std::unique_ptr<tesseract::TessBaseAPI, void (*)(tesseract::TessBaseAPI*)>;
    Engine takeEngine(Model model) const;
    void returnEngine(Model model, Engine engine) const;
    std::vector<Line> readLines(Model model, const QImage& gray, bool singleLine) const;

    mutable std::mutex mutex_;
    mutable std::array<std::vector<Engine>, 2> idle_;
};

}  // namespace quilp::host
