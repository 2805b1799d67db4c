#pragma once

#include <QObject>

#include <cstdint>

namespace quilp::host {

// Counts every change of the system clipboard, made by this process or any other.
class ClipboardRevision : public QObject {
    Q_OBJECT
public:
    explicit ClipboardRevision(QObject* parent = nullptr);
    std::int64_t value() const { return value_; }
    // A change Qt does not see: one this process made through another program.
    void advance() { ++value_; }

private:
    std::int64_t value_ = 1;
};

}  // namespace quilp::host
