#pragma once

#include "ui/common/icons.h"

#include <QColor>
#include <QWidget>

class QLabel;

// A label of the code documentation pages: plain text at `pixels`, wrapping; `role` is the style sheet's
// "muted", "danger" or "" for the main text colour.
QLabel *codeDocsText(const QString &text, QWidget *parent, int pixels = 13, bool bold = false, const char *role = "");

// A progress bar with rounded ends in one colour over a faint track of it.
class CodeDocsBar : public QWidget {
    Q_OBJECT
public:
    CodeDocsBar(int height, QWidget *parent = nullptr);
    void setValue(double value);
    double value() const { return _value; }
    // Without a colour the accent of the theme in effect.
    void setColour(const QColor &colour);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double _value = 0;
    QColor _colour;
};

// One output of the run: an icon and a label in an outlined pill.
class CodeDocsChip : public QWidget {
    Q_OBJECT
public:
    enum class Look { done, waiting, existing };
    CodeDocsChip(const QString &label, Look look, QWidget *parent = nullptr);
    Look look() const { return _look; }
    QString label() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void restyle();
    QColor colour() const;

    Look _look;
    QLabel *_icon;
    QLabel *_text;
};

// A card of the review page: rounded, outlined in the theme's border colour.
class CodeDocsCard : public QWidget {
    Q_OBJECT
public:
    explicit CodeDocsCard(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
