#pragma once

#include <QtGlobal>

#include <array>

extern const std::array<quint8, 176> ac3SilenceStereo;
extern const std::array<quint8, 432> ac3SilenceSurround;
