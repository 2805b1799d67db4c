#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

namespace quilp {

// Stops the text cursor's blinking after a while without input, as desktops commonly do: a
// window left open with a focused field would otherwise wake the program twice a second. The
// next key or click brings the blinking back.
class CursorBlinkLimit final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kQuietTime{10000};

    explicit CursorBlinkLimit(QObject* parent = nullptr,
                              std::chrono::milliseconds quietTime = kQuietTime);
    ~CursorBlinkLimit() override;

    bool isBlinking() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stopBlinking();

    QTimer quiet_;
    int flashTime_;
};

}  // namespace quilp
