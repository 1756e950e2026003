#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QWidget>

class AgentTunePanel;
class AgentTuneRow;
class AiDropDown;
class AiExpansion;
class AiModelField;
class AiSettingsState;
class AiToneLabel;
class BusyButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

// The tab "Тонкая настройка": the general model and effort of each agent program, the model and effort
// per kind of work, the express build's row and context threshold, the build folder, the own prompts
// and, on a bench server, the probe of the platform's model.
class AiTuningTab : public QWidget {
    Q_OBJECT
public:
    explicit AiTuningTab(AiSettingsState &state, QWidget *parent = nullptr);

    void refresh();

    // The headings of the agent blocks in use, in their order, and of those under "Другие агенты".
    QStringList usedHeadings() const;
    QStringList otherHeadings() const;
    AiExpansion *others() const { return _others; }
    AgentTunePanel *panel() const { return _panel; }
    AgentTuneRow *expressRow() const { return _express; }
    QLineEdit *expressContext() const { return _context; }
    QLineEdit *workDir() const { return _workDir; }
    QPlainTextEdit *prompt(const QString &key) const;
    QPushButton *platformPrompt(const QString &kind) const;
    QWidget *benchProbe() const { return _bench; }
    BusyButton *probeButton() const { return _probe; }
    AiToneLabel *probeLine() const { return _probeLine; }
    AiToneLabel *probeAbout() const { return _probeAbout; }
    AiToneLabel *probeLong() const { return _probeLong; }
    AiModelField *codexModel() const { return _codexModel; }
    AiModelField *kimiModel() const { return _kimiModel; }
    QLineEdit *claudeModel() const { return _claudeModel; }

private:
    struct Block {
        QString family;
        QWidget *box = nullptr;
        QLabel *heading = nullptr;
        AiToneLabel *works = nullptr;
        AiDropDown *effort = nullptr;
    };
    Block makeBlock(const QString &family);
    void refreshBlocks();
    void addBuildSettings(QVBoxLayout *column);
    void addMockupPrompts(QVBoxLayout *column);
    void addPromoPrompts(QVBoxLayout *column);
    void addBenchProbe(QVBoxLayout *column);
    void refreshProbe();
    // Reads the agents' model lists on a worker, then offers them.
    QCoro::Task<void> readModels();

    AiSettingsState &_state;
    QVBoxLayout *_used;
    QList<Block> _blocks;
    AiExpansion *_others;
    QVBoxLayout *_otherColumn;
    AgentTunePanel *_panel;
    AgentTuneRow *_express;
    QLineEdit *_context;
    QLineEdit *_workDir;
    QList<QPair<QString, QPlainTextEdit *>> _prompts;
    QList<QPair<QString, QPushButton *>> _platformPrompts;
    QWidget *_bench;
    BusyButton *_probe;
    AiToneLabel *_probeLine;
    AiToneLabel *_probeAbout;
    AiToneLabel *_probeLong;
    AiModelField *_codexModel = nullptr;
    AiModelField *_kimiModel = nullptr;
    QLineEdit *_claudeModel = nullptr;
};
