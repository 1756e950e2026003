#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A WAV whose header says 32-bit float over samples that are not plausible floats holds 16-bit integer
// samples: its format header is rewritten as 16-bit PCM, mono, 16 kHz, the file replaced in one rename.
// Never throws; true when the header was rewritten. Reads the file whole (at most the audio cap),
// never through a link; off the UI thread.
bool repairMislabeledWav(const QString &file);
// Fewer than half of the little-endian 32-bit floats in the bytes are plausible audio (at least 64 values).
bool looksLikeNotFloat(const QByteArray &bytes);
// The playing time of a WAV file in milliseconds from its size and header (`head`: its first bytes);
// zero for anything that is not a readable WAV.
qint64 wavDurationOf(qint64 fileSize, const QByteArray &head);
// The same for a file, from its size and its first 4 KB only (a link or a pipe is refused); zero on
// any failure.
qint64 wavDuration(const QString &path);
// A copy of the WAV in the temporary folder ("trelk_helper_pad_<microseconds>.wav") with one second of
// silence (rate × block align bytes) after its samples; none when the file is no WAV whose "data" chunk
// ends it. Throws AppError for a header whose fields disagree (block align against channels and bits,
// byte rate against rate and block align). The caller deletes the copy. Reads the whole file: off the
// UI thread.
std::optional<QString> wavWithTrailingSilence(const QString &file);
// The loudest sample of a 16-bit integer PCM WAV as a fraction of full scale; none for any other file.
std::optional<double> wavPeakLevel(const QString &file);
