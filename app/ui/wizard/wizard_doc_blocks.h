#pragma once

#include "ui/wizard/wizard_block_view.h"
#include "core/json.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <utility>

class FlowLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The documents block: one row per document the selected stage expects.
class WizardDocumentsBlock : public WizardBlockView {
public:
    using WizardBlockView::WizardBlockView;

protected:
    QString key() const override;
    void build(QVBoxLayout *column) override;

private:
    QWidget *row(const Json &document, QWidget *parent);
    // The document's name, a link to its viewer once there is something to read.
    QWidget *documentTitle(const Json &document, QWidget *line);
    // An existing document's status chip, source, contradictions, audit and critic.
    void addStatus(FlowLayout *flow, QWidget *line, const Json &document);
    void addCritic(FlowLayout *flow, QWidget *line, const Json &document);
    // Generating, uploading and the version history.
    void addActions(FlowLayout *flow, QWidget *line, const Json &document);
};

// The interview block: the topics not covered yet, the way to the interview and the BRD from it.
class WizardInterviewBlock : public WizardBlockView {
public:
    using WizardBlockView::WizardBlockView;

protected:
    QString key() const override;
    void build(QVBoxLayout *column) override;
};

// One question of the preparation to the developer; it keeps its own answer field while it stays listed.
class WizardPrepQuestion : public QWidget {
public:
    WizardPrepQuestion(std::function<void(QString option, QString answer)> onAnswer, QWidget *parent);
    // Lays the card out for the question unless it shows it already; the typed answer stays.
    void setQuestion(const Json &question, bool enabled, bool dark);
    QLineEdit *answerField() const { return _answer; }

private:
    std::function<void(QString, QString)> _onAnswer;
    QLineEdit *_answer;
    QVBoxLayout *_column;
    QString _shown;
};

// The preparation block: the start, the last run, the board, and the questions to the developer.
class WizardPrepBlock : public WizardBlockView {
public:
    using WizardBlockView::WizardBlockView;

protected:
    QString key() const override;
    void build(QVBoxLayout *column) override;
    void keep(QVBoxLayout *column) override;

private:
    QHash<QString, QPointer<WizardPrepQuestion>> _questions;
};

// The components block: the composition, its proposal and approval.
class WizardComponentsBlock : public WizardBlockView {
public:
    using WizardBlockView::WizardBlockView;

protected:
    QString key() const override;
    void build(QVBoxLayout *column) override;
    void update() override;

private:
    QWidget *row(const Json &component, bool lead, QWidget *parent);
    // Its many rows stay as they are while other work starts and ends: only these follow it.
    void guard(QPushButton *button, bool enabled);

    QList<std::pair<QPointer<QPushButton>, bool>> _guarded;
};

// The prototypes block: per component with an interface, its prototype's state and the way to it.
class WizardMockupsBlock : public WizardBlockView {
public:
    using WizardBlockView::WizardBlockView;

protected:
    QString key() const override;
    void build(QVBoxLayout *column) override;
};
