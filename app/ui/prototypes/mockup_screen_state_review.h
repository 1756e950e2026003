#pragma once

#include "models.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

class MockupScreenState;

// The review steps of a prototype version: the next-step banner, approval, the hand-over to the
// designs tab, reopening, the rebuild by notes, showing to the customer, its links, the history and
// deletion. Part of `MockupScreenState`.
class MockupScreenReview {
public:
    struct NextStep {
        QString text;
        bool toDesigns = false; // "К макетам", else "Сделать макет из прототипа"
    };
    // The site where a customer opens a shared prototype's document.
    static const QString publicSite;

    explicit MockupScreenReview(MockupScreenState &state) : _state(state) {}

    void setOnMakeDesign(std::function<void(QString componentId, QString mockupId)> onMakeDesign) { _onMakeDesign = std::move(onMakeDesign); }
    std::optional<NextStep> nextStep(const Mockup &mockup) const;
    QCoro::Task<void> makeDesign(Mockup mockup);
    void toDesigns(const Mockup &mockup);
    QCoro::Task<void> approve(Mockup mockup);
    QCoro::Task<void> reopen(Mockup mockup);
    QCoro::Task<void> rebuildByNotes(Mockup mockup, int openPins);
    QCoro::Task<void> share(Mockup mockup);
    QCoro::Task<void> linksDialog(Mockup mockup);
    QCoro::Task<void> historyDialog(Mockup mockup);
    QCoro::Task<void> deleteVersion(Mockup mockup);

private:
    MockupScreenState &_state;
    std::function<void(QString componentId, QString mockupId)> _onMakeDesign;
};
