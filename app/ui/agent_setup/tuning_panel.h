#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class AiDropDown;
class AiToneLabel;
class QBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// The model and effort of one kind of AI work on the engine the routing gives it: the general setting,
// the agent's own default, a listed model or one of the user's own. Reads and writes the tuning
// settings only and redraws from them.
class AgentTuneRow : public QWidget {
    Q_OBJECT
public:
    // The value of "своя…" in the model choice: no model id can equal it.
    static const QString customMarker;

    AgentTuneRow(QString task, QString title, QString modelLabel, QWidget *parent = nullptr);

    void refresh();

    QString engine() const { return _engine; }
    QLabel *heading() const { return _heading; }
    AiDropDown *model() const { return _model; }
    AiDropDown *effort() const { return _effort; }
    QLineEdit *custom() const { return _custom; }
    QLineEdit *readOnlyModel() const { return _readOnly; }
    QStringList notes() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void chooseModel(const QString &value);
    void place();

    QString _task;
    QString _title;
    QString _modelLabel;
    QString _engine;
    QString _rowKey;
    bool _customShown = false;
    QVBoxLayout *_layout;
    QLabel *_heading;
    QBoxLayout *_controls = nullptr;
    AiDropDown *_model = nullptr;
    AiDropDown *_effort = nullptr;
    QLineEdit *_readOnly = nullptr;
    QWidget *_customBox = nullptr;
    QLineEdit *_custom = nullptr;
    QList<AiToneLabel *> _notes;
};

// One tuning row per kind of agent work: development, prototype, design, documents, promo.
class AgentTunePanel : public QWidget {
    Q_OBJECT
public:
    explicit AgentTunePanel(QWidget *parent = nullptr);
    void refresh();
    const QList<AgentTuneRow *> &rows() const { return _rows; }

private:
    QList<AgentTuneRow *> _rows;
};
