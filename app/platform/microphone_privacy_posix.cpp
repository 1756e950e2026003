/*
 * Gives an empty command, which tells the caller there is no page to open.
 */
#include "platform/microphone_privacy.h"

QStringList microphonePrivacyCommand()
{
    return {};
}
