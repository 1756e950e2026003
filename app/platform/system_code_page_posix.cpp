#include "platform/system_code_page.h"

#include <QString>

std::u16string fromSystemCodePage(const std::string &bytes)
{
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdU16String();
}
