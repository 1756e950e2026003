/*
 * Goes through cmd because start is built into that shell and is no program of its own.
 */
#include "platform/microphone_privacy.h"

QStringList microphonePrivacyCommand()
{
    return {QStringLiteral("cmd"), QStringLiteral("/c"), QStringLiteral("start"), QStringLiteral("ms-settings:privacy-microphone")};
}
