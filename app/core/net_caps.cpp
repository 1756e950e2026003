#include "core/net_caps.h"

#include <algorithm>

namespace {

constexpr qint64 kb = 1024;
constexpr qint64 mb = 1024 * kb;

QString sizeText(qint64 bytes)
{
    if (bytes >= mb)
        return QString::number(bytes / mb) + QStringLiteral(" МБ");
    return QString::number(std::max<qint64>(1, bytes / kb)) + QStringLiteral(" КБ");
}

} // namespace

namespace netcaps {

qint64 capOf(Cap cap)
{
    switch (cap) {
    // As large as a document the file layer reads whole.
    case Cap::api:
        return 256 * mb;
    case Cap::model:
        return 64 * mb;
    // A picture at its cap, in base64 (4/3 of it), and the JSON around it.
    case Cap::image:
        return 72 * mb;
    case Cap::picture:
        return 50 * mb;
    case Cap::small:
        return 4 * mb;
    case Cap::viewerHead:
        return 64 * kb;
    case Cap::viewerBody:
        return 1 * mb;
    }
    return 1 * mb;
}

} // namespace netcaps

TooLargeError::TooLargeError(qint64 cap)
    : AppError(QStringLiteral("Ответ больше %1 — он не принят").arg(sizeText(cap)))
    , _cap(cap)
{
}
