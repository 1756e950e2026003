#pragma once

#include "core/json.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// What the user opened, chose and typed on the "Экспресс" tab, kept across its rebuilds: the open and
// closed steps and sections, the agents' count, the answers typed to the agent's questions, the
// audit form and the idea's draft. Each change calls `changed` (the tab rebuilds); after `dispose`
// the marks take no more changes.
class ExpressTabMarks {
public:
    explicit ExpressTabMarks(std::function<void()> changed) : _changed(std::move(changed)) {}
    void dispose();

    bool ideaExpanded() const { return _ideaExpanded; }
    void toggleIdea();
    const QSet<int> &expandedSteps() const { return _expanded; }
    const QSet<int> &collapsedSteps() const { return _collapsed; }
    void toggleStep(int step, bool open);
    // The closed section "Версии и варианты публикации" of the last step.
    bool versionsShown() const { return _versionsShown; }
    void toggleVersions();
    // The open section "Настройки исполнения" of the build step.
    bool runSettingsOpen() const { return _runSettingsOpen; }
    void toggleRunSettings();
    bool matrixOpen() const { return _matrixOpen; }
    void toggleMatrix();
    // A collapsible section of a step, remembered by its key.
    bool sectionOpen(const QString &key, bool initially) const { return _sectionsOpen.value(key, initially); }
    void setSectionOpen(const QString &key, bool open);
    // The jump to the design step: opens it and asks the screen to scroll it into view once.
    void showDesignStep();
    bool scrollToDesignPending() const { return _scrollToDesignPending; }
    void clearDesignScroll() { _scrollToDesignPending = false; }

    std::optional<int> agentsPickSet() const { return _agentsChosen; }
    void setAgentsPick(int agents);

    // The answer fields and notices of the agent's questions by question key.
    QString answerInput(const QString &key) const { return _answerInputs.value(key); }
    void setAnswerInput(const QString &key, const QString &text);
    QString answerError(const QString &key) const { return _answerErrors.value(key); }
    void setAnswerError(const QString &key, const QString &text);

    // The audit form: the chosen option per item. Refilled from the audit when its times differ from
    // the ones the choices were filled for.
    const QHash<QString, QString> &auditChoices() const { return _auditChoices; }
    bool auditEditing() const { return _auditEditing; }
    void refillAudit(const Json &audit);
    void setAuditChoice(const QString &item, const QString &option);
    void editAudit();

    const QString &ideaDraft() const { return _ideaDraft; }
    void setIdeaDraft(const QString &text) { _ideaDraft = text; }

private:
    void _notify();

    std::function<void()> _changed;
    bool _disposed = false;
    bool _ideaExpanded = true;
    QSet<int> _expanded;
    QSet<int> _collapsed;
    bool _versionsShown = false;
    bool _runSettingsOpen = false;
    bool _matrixOpen = false;
    QHash<QString, bool> _sectionsOpen;
    bool _scrollToDesignPending = false;
    std::optional<int> _agentsChosen;
    QHash<QString, QString> _answerErrors;
    QHash<QString, QString> _answerInputs;
    QHash<QString, QString> _auditChoices;
    std::optional<QString> _auditMark;
    bool _auditEditing = false;
    QString _ideaDraft;
};
