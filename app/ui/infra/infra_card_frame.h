#pragma once

#include <QFrame>
#include <QString>

class QVBoxLayout;

// The frame of one card of the infrastructure tab: a title and subtitle with a place for a trailing
// control, and the card's rows below.
class InfraCardFrame : public QFrame {
    Q_OBJECT
public:
    explicit InfraCardFrame(QWidget *parent);

    // The head above the rows, with `trailing` (made in the card) at its right.
    void setHead(const QString &title, const QString &subtitle, QWidget *trailing = nullptr);
    QVBoxLayout *body() const { return _body; }

private:
    QVBoxLayout *_body;
};
