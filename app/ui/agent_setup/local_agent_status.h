#pragma once

#include <QWidget>

class AgentRecipe;
class QLabel;
class QPushButton;
class SetupSpinner;

// One agent's line in the AI settings: installed? signed in? waiting for the user? with one button
// into the setup wizard. Redrawn from the agent's setup service, the runner's paths, the waiting
// agents and the probe.
class LocalAgentStatus : public QWidget {
    Q_OBJECT
public:
    // `withName`: the agent's title above a muted status line; otherwise the line alone in its colour.
    LocalAgentStatus(const AgentRecipe &recipe, bool withName, QWidget *parent = nullptr);

    QString statusText() const;
    QPushButton *button() const { return _button; }

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();
    void refresh();
    void open();

    const AgentRecipe &_recipe;
    const bool _withName;
    QLabel *_icon;
    SetupSpinner *_spinner;
    QLabel *_name = nullptr;
    QLabel *_text;
    QString _fullText;
    QPushButton *_button;
    QLabel *_badge;
};
