#pragma once

#include "ui/local_run_card/local_run_card_state.h"
#include "core/json.h"
#include "models.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QVBoxLayout;

// The "Запуск" block of the local environment panel: every component and platform build with how it
// runs, whether it runs now and whether its plan is saved, and the buttons to start, stop, configure,
// open each one or start everything.
class LocalRunCard : public QWidget {
    Q_OBJECT
public:
    LocalRunCard(Project project, QString dir, Json environment, std::function<void()> reload, QWidget *parent = nullptr);

    LocalRunCardState *state() const { return _state; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void _rebuild();
    bool _rebuilding = false;

    QPointer<LocalRunCardState> _state;
    QVBoxLayout *_rows = nullptr;
};
