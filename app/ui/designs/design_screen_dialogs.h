#pragma once

#include "ui/designs/design_screen_state.h"

class Navigator;

// The dialogs of the designs tab, each reported to telemetry under its name.
namespace design_dialogs {

// "Пересобрать вариант …": whether to update the prototype first; none when cancelled.
QCoro::Task<std::optional<bool>> revise(Navigator *navigator, DesignScreenState::ReviseAsk ask);
// "Вариант X по описанию": the words, trimmed; none when cancelled.
QCoro::Task<std::optional<QString>> custom(Navigator *navigator, QString letter);
// "Бриф отправлен на утверждение" with the link and "Открыть".
QCoro::Task<void> briefSent(Navigator *navigator, QString url);

} // namespace design_dialogs
