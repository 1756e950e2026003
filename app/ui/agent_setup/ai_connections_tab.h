#pragma once

#include "services/agent_setup/ai_links.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class LocalAgentStatus;
class AiBox;
class AiModelField;
class AiSettingsState;
class AiToneLabel;
class BusyButton;
class CardIcon;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The tab "Подключения": one card per connection with the roles that use it, its description, the
// program's state or the API address, key and model, and a test that spends no tokens.
class AiConnectionsTab : public QWidget {
    Q_OBJECT
public:
    struct Card {
        AiLink link;
        AiBox *box = nullptr;
        QWidget *chips = nullptr;
        QString chipsKey;
        LocalAgentStatus *status = nullptr;
        // Left empty here: the program update row goes in it.
        QWidget *updateRowSlot = nullptr;
        QLineEdit *address = nullptr;
        QPushButton *autoButton = nullptr;
        CardIcon *noteIcon = nullptr;
        AiToneLabel *note = nullptr;
        AiToneLabel *tokenWarning = nullptr;
        QLineEdit *secret = nullptr;
        AiModelField *model = nullptr;
        QLabel *tuning = nullptr;
        BusyButton *test = nullptr;
        AiToneLabel *testText = nullptr;
    };

    AiConnectionsTab(AiSettingsState &state, std::function<void()> goToTuning, QWidget *parent = nullptr);

    void refresh();

    QWidget *card(AiLink link) const;
    const Card &parts(AiLink link) const;
    QToolButton *recheck() const { return _recheck; }
    QStringList chipTexts(AiLink link) const;

protected:
    void changeEvent(QEvent *event) override;

private:
    Card build(AiLink link);
    void addHead(Card &card, QVBoxLayout *layout);
    void addAddress(Card &card, QVBoxLayout *layout);
    void addSecrets(Card &card, QVBoxLayout *layout);
    void addTest(Card &card, QVBoxLayout *layout);
    // A rich text link takes its colour when its text is set, so a new theme sets it again.
    void setTuningText(QLabel *label, const QString &text) const;
    void refreshCard(Card &card);
    void saveAddress(AiLink link, const QString &text);

    AiSettingsState &_state;
    std::function<void()> _goToTuning;
    QToolButton *_recheck;
    QList<Card> _cards;
};
