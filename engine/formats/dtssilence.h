#pragma once

#include <QtGlobal>

#include <array>

extern const std::array<quint8, 1006> dtsSilenceFrame768;
extern const std::array<quint8, 2013> dtsSilenceFrame1536;
