// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/dtsheader.h"

#include <QtEndian>

#include "values/bitreader.h"

bool isDtsCoreSync(const quint8* bytes)
{
    return qFromBigEndian<quint32>(bytes) == dtsCoreSync;
}

// Each read advances the bit position, so the order must match the bit stream. SYNC to FSIZE fill
// 60 bits: 8 bytes give the core size, but cut AMODE after 4 of its 6 bits.
DtsHeader readDtsHeader(const quint8* frame, size_t available)
{
    DtsHeader h;
    BitReader bits(frame, available);
    h.sync = bits.read(32);
    h.ftype = bits.read(1);
    h.shortSamples = bits.read(5);  // SHORT
    h.cpf = bits.read(1);
    h.nblks = bits.read(7);
    h.fsize = bits.read(14);
    h.amode = bits.read(6);
    h.sfreq = bits.read(4);
    h.rate = bits.read(5);
    h.mix = bits.read(1);
    h.dynf = bits.read(1);
    h.timef = bits.read(1);
    h.auxf = bits.read(1);
    h.hdcd = bits.read(1);
    h.extAudioId = bits.read(3);  // EXT_AUDIO_ID
    h.extAudio = bits.read(1);    // EXT_AUDIO
    h.aspf = bits.read(1);
    h.lff = bits.read(2);
    h.hflag = bits.read(1);
    // HCRC moves FILTS and all later fields 16 bits on, so it must be consumed here when CPF is
    // set.
    if (h.cpf) h.hcrc = bits.read(16);
    h.filts = bits.read(1);
    h.vernum = bits.read(4);
    h.chist = bits.read(2);
    h.pcmr = bits.read(3);
    h.sumf = bits.read(1);
    h.sums = bits.read(1);
    h.dialnorm = bits.read(4);
    return h;
}

int dtsExtensionSize(const quint8* x, int offset)
{
    // Tested before any byte of `x` is read; the last offset accepted is 65526.
    if (offset + dtsExtensionHeaderBytes > dtsLargestFrame) return 0;
    BitReader bits(x, dtsExtensionHeaderBytes);
    if (bits.read(32) != dtsExtensionSync) return 0;              // SYNCEXTSSH
    bits.skip(8);                                                 // UserDefinedBits
    bits.skip(2);                                                 // nExtSSIndex
    // One flag widens both size fields; the long form ends at bit 75, within the 10 bytes read.
    const bool longSizes = bits.read(1) != 0;                     // bHeaderSizeType
    const int headerSize = bits.readInt(longSizes ? 12 : 8) + 1;  // nuExtSSHeaderSize - 1
    const int size = bits.readInt(longSizes ? 20 : 16) + 1;       // nuExtSSFsize - 1
    // A 20-bit field can announce 1048576 bytes, far beyond the frame limit.
    if (size < dtsExtensionHeaderBytes || size < headerSize || offset + size > dtsLargestFrame) return 0;
    return size;
}

int dtsFrameLength(const quint8* frame)
{
    // FSIZE 2012 gives a 2013-byte core, so the extension is sought at byte 2013; the 10 bytes
    // there must be readable even when none follows.
    const int core = readDtsHeader(frame, dtsFsizeBytes).coreBytes();
    return core + dtsExtensionSize(frame + core, core);
}
