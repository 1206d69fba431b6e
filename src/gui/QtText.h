#pragma once
// The core's texts are UTF-8 std::strings; Qt's widgets take QStrings.

#include <QString>
#include <string>

namespace vesk {

inline QString Text(const std::string& AValue) {
    return QString::fromStdString(AValue);
}

} // namespace vesk
