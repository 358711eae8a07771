#pragma once

#include <QByteArray>
#include <QString>

#include "values/streaminfo.h"
#include "values/target.h"

// The analysed stream and its target as one compact JSON object, keys named after the fields.
QByteArray infoJson(const QString& inputPath, const StreamInfo& info, const Target& target);
