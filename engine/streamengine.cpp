#include "streamengine.h"

StreamEngine::StreamEngine(QObject* parent) : QObject(parent) {}

quint32 StreamEngine::readBits(const quint8* buffer, int n)
{
    const quint32 p = bitPosition;
    const quint32 e = p + static_cast<quint32>(n);
    bitPosition = e;
    // Bytes p/8 .. e/8, at most five for a 32-bit field; byte e/8 is read even when e falls
    // on a byte boundary, which the buffers' slack allows.
    quint64 window = 0;
    for (quint32 i = p / 8; i <= e / 8; ++i) window = (window << 8) | buffer[i];
    const quint64 mask = n >= 32 ? 0xFFFFFFFFull : ((1ull << n) - 1);
    return static_cast<quint32>((window >> (8 - e % 8)) & mask);
}
