#pragma once

#include <QFrame>
#include <QString>

class QColor;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

// The frame of one card of the administration screen: a title with a place for a trailing control,
// an optional subtitle and the card's content below.
class AdminCard : public QFrame {
    Q_OBJECT
public:
    AdminCard(const QString &name, const QString &title, QWidget *parent = nullptr);

    void setSubtitle(const QString &text);
    // A small grey line of the card's content, and a line in a colour made legible on the theme.
    QLabel *note(const QString &text, const QString &name);
    static void tint(QLabel *label, const QColor &colour);
    QHBoxLayout *titleRow() const { return _titleRow; }
    QVBoxLayout *content() const { return _content; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void _paint();

    QHBoxLayout *_titleRow;
    QLabel *_subtitle;
    QVBoxLayout *_content;
};
