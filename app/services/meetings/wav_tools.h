#pragma once

#include <QByteArray>
#include <QString>

// A WAV whose header says 32-bit float over samples that are not plausible floats holds 16-bit integer
// samples: its format header is rewritten in place as 16-bit PCM, mono, 16 kHz. Never throws; true when
// the header was rewritten. Reads at most 64 KiB of header and a 256 KiB sample.
bool repairMislabeledWav(const QString &file);
// Fewer than half of the little-endian 32-bit floats in the bytes are plausible audio (at least 64 values).
bool looksLikeNotFloat(const QByteArray &bytes);
