/*
 * Puts the wizard's two questions to the installed dialogs and hands back their answers. With no
 * dialog the result is false or nullopt, so callers need no check of their own before asking.
 */
#include "ui/wizard/wizard_links.h"

QCoro::Task<bool> WizardLinks::_confirm(QString title, QString text, QString confirmLabel)
{
    if (!_dialogs.confirm)
        co_return false;
    auto asking = _dialogs.confirm(std::move(title), std::move(text), std::move(confirmLabel));
    const bool yes = co_await std::move(asking);
    co_return yes;
}

QCoro::Task<std::optional<QString>> WizardLinks::_askNote(QString title, QString text, QString confirmLabel, bool required)
{
    if (!_docDialogs.note)
        co_return std::nullopt;
    auto asking = _docDialogs.note(std::move(title), std::move(text), std::move(confirmLabel), required);
    std::optional<QString> note = co_await std::move(asking);
    co_return note;
}
