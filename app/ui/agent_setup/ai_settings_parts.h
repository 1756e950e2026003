#pragma once

#include <QFrame>
#include <QLabel>
#include <QStringList>
#include <QWidget>

#include <functional>

class FlowLayout;
class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

// A label in a colour of the theme in effect (it follows a change of theme), word-wrapped unless told.
// As a chip it is a small pill, tinted with the accent (active) or grey (idle).
class AiToneLabel : public QLabel {
    Q_OBJECT
public:
    enum class Tone { main, muted, ok, warn, fail, chipActive, chipIdle };
    AiToneLabel(const QString &text, Tone tone, int pixelSize = 12, QWidget *parent = nullptr);

    void setTone(Tone tone);
    Tone tone() const { return _tone; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void apply();

    Tone _tone;
    bool _applying = false;
};

// A pixel-sized copy of the widget's font, optionally semi-bold.
QFont aiFont(const QFont &base, int pixelSize, bool semiBold = false);
// A section heading of the window: 16 px above, the medium title, 8 px below.
QLabel *addAiSection(QVBoxLayout *column, const QString &title, QWidget *parent);
// A muted word-wrapped text of 12 px added to the column.
AiToneLabel *addAiNote(QVBoxLayout *column, const QString &text, QWidget *parent);
// A control with its caption above it, as one widget.
QWidget *aiLabeled(const QString &caption, QWidget *control, QWidget *parent);

// A choice of one among a few segments that wraps to a new line when narrow. With `allowEmpty` no
// segment may be selected.
class AiSegments : public QWidget {
    Q_OBJECT
public:
    using Choice = QPair<QString, QString>; // value, label
    AiSegments(const QList<Choice> &choices, const QString &action, std::function<void(QString)> onChoose,
               QWidget *parent = nullptr);

    void setValue(const QString &value);
    QString value() const;
    QAbstractButton *segment(const QString &value) const;

private:
    QButtonGroup *_group;
    QList<QPair<QString, QAbstractButton *>> _segments;
    QString _current;
};

// A titled section that opens and closes: its title, a subtitle, a chevron and the body under it.
class AiExpansion : public QWidget {
    Q_OBJECT
public:
    AiExpansion(const QString &title, QWidget *body, bool expanded, QWidget *parent = nullptr);

    void setSubtitle(const QString &text);
    QString subtitle() const;
    void setExpanded(bool expanded);
    bool expanded() const;
    QWidget *body() const { return _body; }
    QToolButton *header() const { return _header; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *_title;
    QToolButton *_header;
    AiToneLabel *_subtitle;
    QWidget *_body;
};

// A model field: the text field and, when models are known, a pop-up of them after it; every edit and
// every pick calls `save` with the text.
class AiModelField : public QWidget {
    Q_OBJECT
public:
    AiModelField(const QString &label, const QString &text, const QString &hint, std::function<void(QString)> save,
                 QWidget *parent = nullptr);

    void setModels(const QStringList &models);
    QStringList models() const { return _models; }
    QLineEdit *edit() const { return _edit; }
    QToolButton *picker() const { return _picker; }
    // Puts the model into the field and saves it, as a pick from the pop-up does.
    void pick(const QString &model);

private:
    QLineEdit *_edit;
    QToolButton *_picker;
    QStringList _models;
    std::function<void(QString)> _save;
};

// A drop-down whose items carry values; `onChoose` gets the chosen value.
class AiDropDown : public QWidget {
    Q_OBJECT
public:
    using Item = QPair<QString, QString>; // value, text
    AiDropDown(const QString &label, std::function<void(QString)> onChoose, QWidget *parent = nullptr);

    // Replaces the items and selects `value` (the first item when it is not among them), without a choice.
    void setItems(const QList<Item> &items, const QString &value);
    QString value() const;
    QStringList values() const;
    QStringList texts() const;
    QComboBox *combo() const { return _combo; }

private:
    QComboBox *_combo;
    std::function<void(QString)> _onChoose;
    bool _filling = false;
};

// The effort choice: "по умолчанию агента" (empty) and the efforts; a stored effort outside them shows the first.
AiDropDown *aiEffortField(const QString &label, const QStringList &choices, const QString &current, const QString &action,
                          std::function<void(QString)> save, QWidget *parent);

// A framed box of the window: the panel background, corners of 10 and a neutral border, or an accent
// border of 1.5 when highlighted.
class AiBox : public QFrame {
    Q_OBJECT
public:
    explicit AiBox(QWidget *parent = nullptr);
    void setHighlighted(bool on);
    bool highlighted() const { return _highlighted; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _highlighted = false;
};

// Removes and deletes every item of a layout (widgets and nested layouts).
void clearAiLayout(QLayout *layout);
