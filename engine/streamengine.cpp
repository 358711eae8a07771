#include "streamengine.h"

#include "bitreader.h"

StreamEngine::StreamEngine(QObject* parent) : QObject(parent) {}

quint32 StreamEngine::readBits(const quint8* buffer, int n)
{
    return readBitsAt(buffer, bitPosition, n);
}
