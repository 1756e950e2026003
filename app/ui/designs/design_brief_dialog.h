#pragma once

#include "ui/designs/design_brief_dialog_state.h"
#include "core/json.h"
#include "models.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class BusyButton;
class Navigator;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QStackedWidget;
class QVBoxLayout;

// The preview of a token set: a card in its colours and fonts with a title, a text and two samples.
class SpecimenCard : public QWidget {
    Q_OBJECT
public:
    explicit SpecimenCard(QWidget *parent = nullptr);
    void setTokens(const Json &tokens, const QString &bodyText, const QString &title);
    QSize sizeHint() const override { return {420, 160}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Json _tokens = Json::object();
    QString _body;
    QString _title;
};

// The design brief wizard of one component over BriefDialogState: words, examples, palette, summary.
class BriefDialog : public QDialog {
    Q_OBJECT
public:
    BriefDialog(BriefDialogState *state, QWidget *parent = nullptr);
    BriefDialogState *state() const { return _state; }

private:
    QWidget *buildWords();
    QWidget *buildExamples();
    QWidget *buildPalette();
    QWidget *buildSummary();
    QPushButton *generateButton(QWidget *parent);
    void refresh();
    void refreshSources();
    void refreshShared(QWidget *box, QVBoxLayout *column);
    void refreshRefs();
    void refreshChips();

    BriefDialogState *_state;
    int _textsSeen = -1;
    QString _stepSeen;
    QLabel *_title = nullptr;
    QLabel *_position = nullptr;
    QStackedWidget *_pages = nullptr;
    QStackedWidget *_steps = nullptr;
    QLabel *_error = nullptr;
    QPushButton *_retry = nullptr;
    QPushButton *_back = nullptr;
    QPushButton *_next = nullptr;
    BusyButton *_save = nullptr;
    // Words.
    QComboBox *_sameAs = nullptr;
    QWidget *_sameAsBox = nullptr;
    QWidget *_sharedBox = nullptr;
    QVBoxLayout *_sharedColumn = nullptr;
    QString _sharedSeen;
    QWidget *_ownBox = nullptr;
    QLabel *_note = nullptr;
    QPlainTextEdit *_description = nullptr;
    QCheckBox *_review = nullptr;
    QList<QPushButton *> _generate;
    // Examples.
    QPushButton *_shot = nullptr;
    QPushButton *_file = nullptr;
    QLabel *_noRefs = nullptr;
    QWidget *_cards = nullptr;
    QString _cardsSeen;
    // Palette.
    QWidget *_chips = nullptr;
    int _chipsSeen = -1;
    QList<QLineEdit *> _colors;
    QList<QLabel *> _swatches;
    QComboBox *_heading = nullptr;
    QComboBox *_body = nullptr;
    QSlider *_radius = nullptr;
    QLabel *_radiusValue = nullptr;
    QPushButton *_light = nullptr;
    QPushButton *_dark = nullptr;
    QPlainTextEdit *_briefMd = nullptr;
    // Summary.
    QWidget *_ownSummary = nullptr;
    SpecimenCard *_specimen = nullptr;
    QLabel *_summaryLine = nullptr;
    QWidget *_sharedSummary = nullptr;
    QVBoxLayout *_sharedSummaryColumn = nullptr;
    QString _sharedSummarySeen;
    QLabel *_summaryReview = nullptr;
};

// Opens the brief wizard of a component; true only when the brief was saved. `components` are the other
// components of the tab, each with "id" and "name", offered as a shared brief.
QCoro::Task<bool> showDesignBrief(Navigator *navigator, QString componentId, QString componentName, QList<Json> components,
                                  Project project);
// "Что это за картинка": the picture's kind and what is liked in it; none when cancelled.
QCoro::Task<std::optional<RefChoice>> showRefKind(Navigator *navigator, QString path);
// The same with the state's services given, for tests.
QCoro::Task<bool> showDesignBrief(Navigator *navigator, QString componentId, QString componentName, QList<Json> components,
                                  Project project, BriefDialogState::Services services);
