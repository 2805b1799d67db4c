#pragma once

#include "common/json.h"

#include <QString>

namespace quilp {

// One release as the account service announces it.
struct AppRelease {
    QString version;
    QString url;
    QString sha256;
    QString notes;
    qint64 build = 0;

    // Fails (not with a MessageError) when a member is missing or of the wrong type.
    static AppRelease fromJson(const Json& object);
};

// Why a program the system's package manager installed takes no release from us.
inline const QString kUpdatesManagedBySystem =
    QStringLiteral("Quilp 由系统的软件包管理器安装，新版本请通过系统的软件更新获取");

}  // namespace quilp
