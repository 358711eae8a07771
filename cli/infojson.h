#pragma once

#include <QByteArray>
#include <QString>

#include "containerfile.h"
#include "values/streaminfo.h"
#include "values/target.h"

// The analysed stream and its target as one compact JSON object, keys named after the fields.
QByteArray infoJson(const QString& inputPath, const StreamInfo& info, const Target& target);
// A container's tracks as one compact JSON object: the file, its kind and duration, and every
// track with its number, kind, codec, language, title, channels, sampling rate, delay and whether
// Halvora fixes it (and why not).
QByteArray containerInfoJson(const QString& inputPath, const ContainerInfo& info);
