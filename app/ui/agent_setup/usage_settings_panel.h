#pragma once

#include <QWidget>

class QCheckBox;

// The usage settings ("Виджет лимитов"): which agents the usage rail shows and polls.
class AgentUsageSettings : public QWidget {
    Q_OBJECT
public:
    explicit AgentUsageSettings(QWidget *parent = nullptr);

    QCheckBox *box(const QString &agent) const;

private:
    void refresh();
};
