#pragma once

#include "core/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class ExpressScreenState;

// The operations of the express tab's interview and look steps: the interview's source and
// clarification, the component set, and the prototype and design actions. Each runs through the
// tab's `_act` or leaves its outcome in the tab's error and success lines and in the action journal.
class ExpressLookActions {
public:
    explicit ExpressLookActions(ExpressScreenState &tab) : _tab(tab) {}

    QCoro::Task<void> openInterviewSource(QString source);
    QCoro::Task<void> addInterviewClarification(QString sessionId, QString missing);
    QCoro::Task<void> editComponent(std::optional<Json> component = std::nullopt);
    QCoro::Task<void> dropComponent(Json component);
    QCoro::Task<void> useDesign(Json design, QString componentId, QString name, bool includeMockup, bool reconfirm = false);
    QCoro::Task<void> buildDesign(QString componentId, QString mockupId);
    QCoro::Task<void> refreshDesign(Json chosen, QString approvedMockupId);
    QCoro::Task<void> reviseMockup(QString componentId, QString latestId);
    QCoro::Task<void> retryMockupCritic(QString componentId, QString draftId);

private:
    void _outcome(const QString &key, bool ok, const QString &detail);
    QString _designErrors(const QString &componentId) const;

    ExpressScreenState &_tab;
};
