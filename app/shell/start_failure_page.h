#pragma once

#include <QWidget>

namespace quilp {

// The only page of a process whose start failed: the fixed notice and the error's own text.
class StartFailurePage : public QWidget {
    Q_OBJECT
public:
    explicit StartFailurePage(const QString& errorText, QWidget* parent = nullptr);
};

}  // namespace quilp
