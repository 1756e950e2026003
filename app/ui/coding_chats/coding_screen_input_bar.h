#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

class CodingInputField;
class CodingScreen;
class QLabel;
class QPushButton;

// The coding screen's input bar: "allow all", the field, the send or stop button and the note on a
// text that stayed.
class CodingScreenInputBar : public QWidget {
    Q_OBJECT
public:
    CodingScreenInputBar(CodingScreen &screen, QWidget *parent);

    CodingInputField *field() const { return _input; }
    void refresh();

private:
    void submit();
    QCoro::Task<void> _submit(QString text);

    CodingScreen &_screen;
    QPushButton *_allowAll = nullptr;
    CodingInputField *_input = nullptr;
    QPushButton *_send = nullptr;
    QLabel *_inputNote = nullptr;
};
