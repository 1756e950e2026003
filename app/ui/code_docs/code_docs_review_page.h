#pragma once

#include <QHash>
#include <QList>
#include <QWidget>

class CodeDocsWizardState;
class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The page on which the user ticks what the agent restored to be written into the project: a card per
// document, the components, a card per prototype, the layout option and the questions.
class CodeDocsReviewPage : public QWidget {
    Q_OBJECT
public:
    explicit CodeDocsReviewPage(CodeDocsWizardState *state, QWidget *parent = nullptr);
    // Follows the selections in place, so the idea field keeps its cursor.
    void refresh();
    QScrollArea *scroll() const { return _scroll; }

private:
    struct Preview {
        QString key;
        QPushButton *button;
        QWidget *box;
    };

    QWidget *docCard(const QString &key, const QString &text);
    QWidget *componentsCard();
    QWidget *prototypeCard(int index);
    QWidget *designCard();
    QWidget *questionsBlock();
    // The question rows are made as they scroll into view, a batch at a time: thousands of questions
    // open as fast as a few.
    void moreQuestions();
    void fillQuestionsSoon();
    QCheckBox *checkRow(QWidget *card, QVBoxLayout *column, const QString &title, const QString &subtitle, const char *subtitleRole = "muted");
    // A show/hide button with the document rendered in a box, or with a prototype's screens line when one is given.
    void addPreview(QWidget *card, QVBoxLayout *column, const QString &key, const QString &show, const QString &hide, const QString &markdown,
                    const QString &screensLine);

    CodeDocsWizardState *_state;
    QScrollArea *_scroll;
    QLabel *_error;
    QHash<QString, QCheckBox *> _docBoxes;
    QList<QCheckBox *> _protoBoxes;
    QList<QCheckBox *> _questionBoxes;
    QCheckBox *_componentsBox = nullptr;
    QCheckBox *_designBox = nullptr;
    QLabel *_questionsHeading = nullptr;
    QWidget *_questionsHolder = nullptr;
    QVBoxLayout *_questionsColumn = nullptr;
    bool _fillDue = false;
    QList<Preview> _previews;
    QHash<QPushButton *, std::pair<QString, QString>> _previewTexts; // show, hide
};
