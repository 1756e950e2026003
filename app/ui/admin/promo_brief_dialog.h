#pragma once

#include "ui/admin/promo_screen_state.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class Navigator;

// The brief of a new presentation or video of a version; nothing when cancelled.
QCoro::Task<std::optional<PromoBrief>> showPromoBrief(Navigator *navigator, QString kind, QString label);
// What to change in a rework; nothing when cancelled.
QCoro::Task<std::optional<QString>> askPromoNote(Navigator *navigator, QString title);
QCoro::Task<bool> askPromoCleanup(Navigator *navigator, QString label);

// The hint of the brief field for the kind and purpose.
QString promoBriefHint(const QString &kind, const QString &purpose);

// The dialogs above over `navigator`, and the system's opener.
PromoScreenState::Dialogs promoDialogs(Navigator *navigator);
